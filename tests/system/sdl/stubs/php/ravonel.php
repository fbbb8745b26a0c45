<?php
// A stand-in for the PHP binding, for the stub tests only: the classes that the stubs name, which
// record every call that a stub makes on them.

namespace ravonel;

class RvDatabase {
    const MAX_PREFETCHING = 100;
    public static $calls = array();

    public static function allocCID(&$cid, $kind, $name, $owner = null) {
        if ($cid === null) $cid = $kind . " " . $name;
    }

    public function getCachedObject($cid) {
        return $cid;
    }
}

class RvObjectIterator {
}

namespace ravonel\reflect;

class RvObject {
    protected $rvOid = 0;
    private $db;

    public function __construct($cls, $db = null, $rvOid = 0) {
        $this->db = $db;
        $this->rvOid = $rvOid;
    }

    public function getRvDatabase() {
        return $this->db;
    }

    public function __call($name, $arguments) {
        \ravonel\RvDatabase::$calls[] = array($name, $arguments);
        return $name;
    }

    public static function __callStatic($name, $arguments) {
        \ravonel\RvDatabase::$calls[] = array($name, $arguments);
        return $name;
    }
}

class RvClass extends RvObject {
}

class RvAttribute extends RvObject {
}

class RvRelationship extends RvObject {
}

class RvIndex extends RvObject {
    const DIRECT = 0;
    const REVERSE = 1;
}

class RvEntryPointDictionary extends RvObject {
}
?>
