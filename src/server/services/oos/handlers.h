/*
 * Turns rows of the RPC call table into C++ declarations, so that a handler's parameter list is
 * written once, in its row. The macro takes the type of the row object, a template peels the
 * argument types out of it and puts the call context in front, and the result declares a plain
 * function. Nothing here runs; each handler is defined in the source file named above its group.
 */
#pragma once

// The handlers of the object-storage surface. Each takes the call context and then the arguments of
// its row in rpc/calls/oos.h, which has the contracts.

#include "rpc/calls/oos.h"
#include "server/runtime/surface.h"

namespace rv {

// Has no definition for the general case, so a row of another type stops the compilation.
template <class Row>
struct RpcHandlerOf;

// Matches a const row only. A row `const RpcCall<sts_status(tid_t, Ids)>` gives
// `sts_status(RPC_CALL_CONTEXT&, tid_t, Ids)`.
template <class... Args>
struct RpcHandlerOf<const RpcCall<sts_status(Args...)>> {
  using Function = sts_status(RPC_CALL_CONTEXT&, Args...);
};

// Needs a row object called `name##_ctx` in scope. A definition whose parameters differ from the
// row's is a separate overload to the compiler, and the function declared here then stays
// undefined.
#define RV_RPC_HANDLER(name) RpcHandlerOf<decltype(name##_ctx)>::Function name

// schema_calls.cc
RV_RPC_HANDLER(rvs_oos_init);
RV_RPC_HANDLER(rvs_oos_commit);
RV_RPC_HANDLER(rvs_oos_schema_time);
RV_RPC_HANDLER(rvs_mob_allocate);
RV_RPC_HANDLER(rvs_mob_get_meta_schema_ids);
RV_RPC_HANDLER(rvs_oos_get_bucket_useful_size);
RV_RPC_HANDLER(rvs_mob_get_schema_obj);

// extents.cc
RV_RPC_HANDLER(rvs_mob_class_struct_make);
RV_RPC_HANDLER(rvs_mob_class_struct_unmake);
RV_RPC_HANDLER(rvs_mob_class_instances);
RV_RPC_HANDLER(rvs_mob_class_enum_start);
RV_RPC_HANDLER(rvs_mob_class_enum_many);

// object_locks.cc
RV_RPC_HANDLER(rvs_mob_locks);
RV_RPC_HANDLER(rvs_mob_release_read_locks);

// object_reads.cc
RV_RPC_HANDLER(rvs_mob_get_objs_classes);
RV_RPC_HANDLER(rvs_mob_read);
RV_RPC_HANDLER(rvs_mob_atts_read);
RV_RPC_HANDLER(rvs_mob_rels_read);
RV_RPC_HANDLER(rvs_mob_read_start);
RV_RPC_HANDLER(rvs_mob_read_many);
RV_RPC_HANDLER(rvs_mob_read_attvalue);

// object_writes.cc
RV_RPC_HANDLER(rvs_mob_write);
RV_RPC_HANDLER(rvs_mob_write_attvalue);

// write_stream.cc
RV_RPC_HANDLER(rvs_mob_write_many_start);
RV_RPC_HANDLER(rvs_mob_update_many);
RV_RPC_HANDLER(rvs_mob_create_many);
RV_RPC_HANDLER(rvs_ep_write_many);
RV_RPC_HANDLER(rvs_mob_class_write_many);
RV_RPC_HANDLER(rvs_mob_write_many_end);

// entry_point_calls.cc
RV_RPC_HANDLER(rvs_att_eps_struct_make);
RV_RPC_HANDLER(rvs_att_eps_struct_unmake);
RV_RPC_HANDLER(rvs_ep_read_objs_sl);
RV_RPC_HANDLER(rvs_ep_enum_start);
RV_RPC_HANDLER(rvs_mob_ep_enum_many_sl);

// index_calls.cc
RV_RPC_HANDLER(rvs_mob_index_struct_make);
RV_RPC_HANDLER(rvs_mob_index_struct_unmake);
RV_RPC_HANDLER(rvs_mob_index_entries);
RV_RPC_HANDLER(rvs_mob_index_insert_many);
RV_RPC_HANDLER(rvs_mob_index_delete_many);
RV_RPC_HANDLER(rvs_mob_index_enum_start);
RV_RPC_HANDLER(rvs_mob_index_enum_many);
RV_RPC_HANDLER(rvs_mob_index_lookup);
RV_RPC_HANDLER(rvs_mob_index_enum_count);

// relationship_builder.cc
RV_RPC_HANDLER(rvs_mob_build_o2m_rels);
RV_RPC_HANDLER(rvs_mob_build_m2m_rels);
RV_RPC_HANDLER(rvs_mob_build_o2m_ordered_rels);

}  // namespace rv
