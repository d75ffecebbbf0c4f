#pragma once
// The service's tables, created and upgraded by numbered migrations. Each database records the
// migrations it has had in `schema_migrations`, so a start applies only the ones it lacks, in
// order, in one transaction; instances starting together on one database take turns.

#include "server/Database.h"

namespace catalogue {

class Schema {
public:
    // Brings the database up to the newest schema. Throws DatabaseError when it fails or when the
    // database was written by a newer version of the service.
    static void Migrate(Connection& db);
    static int Latest();
    // Called first in a transaction that sets the database up (migrations, the demo catalogue):
    // such transactions of several instances then run one after another.
    static void TakeSetupTurn(Connection& db);
};

} // namespace catalogue
