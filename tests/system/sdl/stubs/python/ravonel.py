# A stand-in for the Python binding, for the stub tests only: it records what the generated
# modules ask of it.

calls = []


class RvDatabase:
    MAX_PREFETCHING = 32


class RvDynamicObjectFactory:
    def __init__(self, namespace):
        self.namespace = namespace
