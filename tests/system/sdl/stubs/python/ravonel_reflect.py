# A stand-in for the Python binding's descriptors and persistent objects, for the stub tests only.
# A descriptor is known by what it describes; any call of the binding that a stub makes on an
# object is recorded with its arguments.

from ravonel import RvDatabase, calls


class Recorder:
    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def call(*args):
            calls.append((name,) + args)
            return name

        return call


class RvDescriptor(Recorder):
    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, RvDescriptor) and self.text == other.text

    def __repr__(self):
        return self.text


class RvClass(RvDescriptor):
    @staticmethod
    def get(db, name):
        return RvClass("class " + name)


class RvAttribute(RvDescriptor):
    @staticmethod
    def get(db, name, owner):
        return RvAttribute("attribute %s of %s" % (name, owner))


class RvRelationship(RvDescriptor):
    @staticmethod
    def get(db, name, owner):
        return RvRelationship("relationship %s of %s" % (name, owner))


class RvIndex(RvDescriptor):
    DIRECT = 0
    REVERSE = 1

    @staticmethod
    def get(db, name):
        return RvIndex("index " + name)


class RvEntryPointDictionary(RvDescriptor):
    @staticmethod
    def get(db, name):
        return RvEntryPointDictionary("dictionary " + name)


class RvObject(Recorder):
    def __init__(self, db=None):
        self.db = db
        self.rvoid = 1

    def getRvDatabase(self):
        return self.db
