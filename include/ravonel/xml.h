/* The XML interchange library, libravonelXML: reading and writing the XML data documents of a
 * database. A C++ interface over the client library; link with -lravonelXML -lravonel.
 *
 * Every call returns an RvXMLSTS (odd for success) and leaves its message with the calling thread,
 * where RvXMLError reads it. When a call into the client library failed, the status is
 * RVXML_RAVONEL_ERROR and RvXMLRAVONELError gives the client's own status.
 *
 * Reading a document object by object:
 *
 *   XmlInputStream* stream;
 *   RvXMLOpenInputFileStream(&stream, file);
 *   for (;;) {
 *     RvXMLObjElement* object = new RvXMLObjElement;
 *     RvXMLSTS status = RvXMLNextObjectRep(stream, object);
 *     if (status == RVXML_SUCCESS) use(object);
 *     RvXMLFreeObjectRep(object);
 *     if (status != RVXML_SUCCESS) break;   // RVXML_ENDOFSTREAM after the last object
 *   }
 *   RvXMLCloseInputStream(stream);
 *
 * Texts that the library returns are freed with RvXMLMFree. */
#ifndef RAVONEL_XML_H
#define RAVONEL_XML_H

#include <stdint.h>
#include <stdio.h>

#include "ravonel/xml_status.h"

typedef uint32_t RvXMLSTS;

extern "C" {

/* The calling thread's last message; empty when it has none. Valid until the thread's next status.
 */
const char* RvXMLError();

/* The client status behind the thread's last RVXML_RAVONEL_ERROR; 0 when there was none. */
uint32_t RvXMLRAVONELError();

/* Frees what the library returned. */
void RvXMLMFree(void* memory);
}

/* Records the message of `code` as the thread's last and returns `code`. With a non-zero
 * `with_arguments` the arguments fill the placeholders of the message, else they stay as written.
 */
RvXMLSTS RvXMLSignal(RvXMLSTS code);
RvXMLSTS RvXMLSignal(RvXMLSTS code, int with_arguments, ...);

/* The elements of one object read from a document, without regard to the schema.
 *
 * An element owns its name, its XML attributes, its value or relationship name and its children:
 * texts and pointer arrays are malloc blocks, elements and attributes are released with delete, so
 * deleting an object element frees its whole tree. A copy shares all of this with its original;
 * only one of the two may then be destroyed, and the other is unusable from then on. */

/* One name="value" of an element's start tag. */
class RvXMLAttribute {
 public:
  RvXMLAttribute();
  ~RvXMLAttribute();

  char* name;
  char* value;
};

class RvXMLElement {
 public:
  RvXMLElement();

  /* A new copy of the value that the element holds under `name`, or null. */
  virtual char* GetElementValue(const char* name) = 0;
  virtual ~RvXMLElement();

  char* name; /* the tag */
  uint32_t numAttributes;
  RvXMLAttribute** attributes; /* null when there are none */
};

/* One attribute of the object: the tag is the attribute's name. */
class RvXMLAttElement : public RvXMLElement {
 public:
  RvXMLAttElement();
  ~RvXMLAttElement() override;

  /* Its value (empty when it has none) when `name` is its own name, exactly; else null. */
  char* GetElementValue(const char* name) override;

  char* value;           /* the character data, or null when the element had none */
  uint32_t isPrimaryKey; /* 1 when the tag carried RvPrimaryKey="yes" */
};

class RvXMLObjElement;

/* One successor of the object: the tag is the successor's class. */
class RvXMLRelElement : public RvXMLElement {
 public:
  RvXMLRelElement();
  ~RvXMLRelElement() override;

  /* The successor's answer. */
  char* GetElementValue(const char* name) override;

  char* relationship; /* the RvRelationship attribute, else the tag */
  RvXMLObjElement* successor;
};

/* One object: the tag is its class. */
class RvXMLObjElement : public RvXMLElement {
 public:
  RvXMLObjElement();
  ~RvXMLObjElement() override;

  /* The first answer of its attribute elements, then of its relationship elements. */
  char* GetElementValue(const char* name) override;

  /* The name or the value of the one attribute element marked as the primary key; null unless
   * exactly one is. */
  char* GetPrimaryKeyElement();
  char* GetPrimaryKey();

  uint32_t numAttElements;
  uint32_t numRelElements;
  RvXMLAttElement** attElements; /* in document order; null when there are none */
  RvXMLRelElement** relElements;
};

/* What the processing instruction of a snapshot-replication document tells. Texts are copies that
 * the caller frees with RvXMLMFree. */
struct XsrDocumentHeader {
  void* xsrSettingsObject; /* the caller's; never touched */
  char* publisher;
  char snapshotType[16]; /* "full" or "increment" */
  char* timestamp;
  char* fromVersion;
  char* versionName;
  uint32_t versionNumber; /* the middle number of a name shaped RVXSR%08X_%08X_%08X */
  char* namespace_;
  uint32_t versionTime;
  uint32_t insertCount;
  uint32_t updateCount;
  uint32_t deleteCount;
};

/* An open document, read object by object. */
class XmlInputStream;

extern "C" {

/* Open a document held in an open file, which stays the caller's, or in a text, which must live as
 * long as the stream. The prolog is read now; an error in it is reported by the first read. */
RvXMLSTS RvXMLOpenInputFileStream(XmlInputStream** stream, FILE* file);
RvXMLSTS RvXMLOpenInputStringStream(XmlInputStream** stream, const char* text);
RvXMLSTS RvXMLCloseInputStream(XmlInputStream* stream);

/* Reads the next object into a freshly constructed element: RVXML_SUCCESS, RVXML_ENDOFSTREAM after
 * the last object, or RVXML_INVALXML with the line of a damaged document. */
RvXMLSTS RvXMLNextObjectRep(XmlInputStream* stream, RvXMLObjElement* element);
/* Deletes an element and its tree; null is accepted. */
RvXMLSTS RvXMLFreeObjectRep(RvXMLObjElement* element);

/* What the document is, by its rv_xml processing instruction: 0 a plain document, 1 an index
 * document, 2 an index document of attribute and relationship segments, 3 to 8 a segment document
 * (3 whole objects, 4 and 6 attributes inserted or updated, 5 and 7 relationships inserted or
 * updated, 8 deleted objects). */
RvXMLSTS RvXMLInputStreamType(XmlInputStream* stream, uint32_t* kind);
/* 1 when the document can be loaded in bulk. */
RvXMLSTS RvXMLInputSupportBulkMode(XmlInputStream* stream, uint32_t* flag);
/* The kind as above, or 9 and 10 for the index document of a full and of an increment snapshot,
 * and the document's snapshot-replication header. */
RvXMLSTS RvXMLInputSnapshotReplicationInfo(XmlInputStream* stream, uint32_t* kind,
                                           XsrDocumentHeader* header);
/* `target` reads on with the run state and parse context of `source`: its oid tables, its primary
 * keys and its counters. */
RvXMLSTS RvXMLShareParserContext(XmlInputStream* source, XmlInputStream* target);

/* Checks the syntax of a document type definition; its declarations are not kept. */
RvXMLSTS RvXMLImportDTD(const char* dtd);
RvXMLSTS RvXMLImportDTDFile(FILE* file);
}

#endif
