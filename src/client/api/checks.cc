/*
 * Checks one object, or a single attribute or relationship of it, when the application asks for
 * it. The calls on properties take the property by name or by object id, and all the calls pass
 * through check_call, which sets the transaction state in which the work runs. The work finds the
 * object and, where needed, the property's descriptor, and hands over to the object's own
 * CheckObject or CheckProperty, whose status becomes the answer.
 */
#include "ravonel/checks.h"

#include "client/api/property_target.h"
#include "client/api/update_frame.h"

using namespace rv;

namespace {

template <class Work>
sts_status check_call(RvContext context, const char* name, Work work) {
  return api_call(context, name, kObjectAccess, [&](RvUserAppli& app) {
    return with_transaction_state(app, RV_STATE_SRVCHECK, [&] { return work(app); });
  });
}

// The returned function keeps `app` by reference, so it must be used up within the call that made
// it.
auto property_check(RvUserAppli& app) {
  return [&app](RvUserObject& object, RvUserObject& property) {
    return object.CheckProperty(app, property);
  };
}

// SchemaRef is built from a name or from an id, which lets both public forms share this body.
sts_status check_attribute(RvContext context, SchemaRef attribute, RvOid object) {
  return check_call(context, "RvCheckAttribute", [&](RvUserAppli& app) {
    return with_attribute(app, object, attribute, property_check(app));
  });
}

sts_status check_relationship(RvContext context, SchemaRef relationship, RvOid object) {
  return check_call(context, "RvCheckRelationship", [&](RvUserAppli& app) {
    return with_relationship(app, object, relationship, property_check(app));
  });
}

}  // namespace

sts_status RvCtxCheckObject(RvContext context, RvOid object) {
  return check_call(context, "RvCheckObject", [&](RvUserAppli& app) {
    RvUserObject* checked = nullptr;
    RV_TRY(app.GetObjectHandle(object, checked));
    return checked->CheckObject(app);
  });
}

sts_status RvCtxCheckProperty(RvContext context, const char* property, RvOid object) {
  return check_call(context, "RvCheckProperty", [&](RvUserAppli& app) {
    RvUserObject* checked = nullptr;
    RV_TRY(app.GetObjectHandle(object, checked));
    RvAT* attribute = nullptr;
    const sts_status found = checked->object_class().GetAttributeByName(app, property, attribute);
    // A name that is no attribute is tried as a relationship, so the relationship lookup answers
    // for a name that is neither. Other failures of the first lookup are returned as they are.
    if (found == sts::NOSUCHATT || found == sts::NOSUCHCLASSATT) {
      return with_relationship(app, object, property, property_check(app));
    }
    RV_TRY(found);
    return with_attribute(app, object, attribute->oid(), property_check(app));
  });
}

// The id may be that of an attribute or of a relationship, since both descriptors load as plain
// objects. The object is loaded first, so its failure is the one reported when both ids are bad.
sts_status RvCtx_CheckProperty(RvContext context, RvOid property, RvOid object) {
  return check_call(context, "RvCheckProperty", [&](RvUserAppli& app) {
    RvUserObject* checked = nullptr;
    RvUserObject* descriptor = nullptr;
    RV_TRY(app.LoadObject(object, checked));
    RV_TRY(app.LoadObject(property, descriptor));
    return checked->CheckProperty(app, *descriptor);
  });
}

sts_status RvCtxCheckAttribute(RvContext context, const char* attribute, RvOid object) {
  return check_attribute(context, attribute, object);
}

sts_status RvCtx_CheckAttribute(RvContext context, RvOid attribute, RvOid object) {
  return check_attribute(context, attribute, object);
}

sts_status RvCtxCheckRelationship(RvContext context, const char* relationship, RvOid object) {
  return check_relationship(context, relationship, object);
}

sts_status RvCtx_CheckRelationship(RvContext context, RvOid relationship, RvOid object) {
  return check_relationship(context, relationship, object);
}
