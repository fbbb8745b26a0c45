// Tellers that move money between accounts, for tests that crash servers under them. The schema:
// class Account (balance INTEGER) and class Transfer (teller, serial: INTEGER), with the unique
// index "ledger" on (teller, serial). Every transfer keeps the total of the balances.

#pragma once

#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/client.h"

namespace rv::test {

// Defines the schema and makes `count` accounts with `opening_balance` each.
inline Oids DefineBank(const std::string& database, int count, int32_t opening_balance) {
  Client client(database, DATA_DEFINITION);
  client.Begin();
  client.DefineAttribute(client.DefineClass("Account"), "balance", RV_INTEGER);
  const RvOid transfer = client.DefineClass("Transfer");
  const Oids criteria = {client.DefineAttribute(transfer, "teller", RV_INTEGER, {false}),
                         client.DefineAttribute(transfer, "serial", RV_INTEGER, {false})};
  client.DefineIndex("ledger", transfer, criteria, true);
  client.Commit();
  client.Begin();
  Oids accounts;
  for (int i = 0; i < count; ++i) {
    client.Set(accounts.emplace_back(client.Create("Account")), "balance", opening_balance);
  }
  client.Commit();
  return accounts;
}

inline void Transfer(Client& client, RvOid from, RvOid to, int teller, int32_t serial) {
  client.Begin();
  client.Lock(std::min(from, to), RVWRITE);
  client.Lock(std::max(from, to), RVWRITE);
  client.Set(from, "balance", client.Integer(from, "balance") - serial);
  client.Set(to, "balance", client.Integer(to, "balance") + serial);
  const RvOid record = client.Create("Transfer");
  client.Set(record, "teller", teller);
  client.Set(record, "serial", serial);
  client.Commit();
}

// Transfers between random accounts until the connection is lost. `acknowledged` is the serial of
// the last transfer whose commit was answered.
inline void RunTeller(const std::string& database, const Oids& accounts, int teller, uint32_t seed,
                      std::atomic<int32_t>& acknowledged) {
  std::mt19937 random(seed);
  Client client(database);
  for (;;) {
    try {
      Transfer(client, accounts[random() % accounts.size()], accounts[random() % accounts.size()],
               teller, acknowledged + 1);
      ++acknowledged;
    } catch (const std::runtime_error& error) {
      if (!std::string_view(error.what()).starts_with("-RAVONEL-E-DEADLOCK")) return;
      RvCtxAbortTransaction(client);
    }
  }
}

}  // namespace rv::test
