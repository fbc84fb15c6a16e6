// The first column of every row of a query, read on a connection of its own, for the database tests
// that check what the engine stored.
#pragma once

#include "data/FirebirdClient.h"

#include <string>
#include <vector>

namespace dbtest {

enum class Padding { Keep, Trim };

// characterSet "" connects with the engine's default (NONE: bytes as stored); Padding::Trim drops
// the blanks that pad CHAR columns such as those of the system tables.
inline std::vector<std::string> QueryColumn(const std::string &database, const std::string &sql,
                                            const std::string &characterSet, Padding padding)
{
    fb::Connection db;
    db.setDatabaseName(database);
    db.setUser("sysdba");
    if (!characterSet.empty())
        db.setCharacterSet(characterSet);
    db.setConnected(true);
    fb::Transaction tr(db);
    fb::Statement q(db, tr);
    q.setSql(sql);
    q.prepare();
    std::vector<std::string> rows;
    for (q.open(); !q.eof(); q.next()) {
        std::string value = q.asString(0);
        while (padding == Padding::Trim && !value.empty() && value.back() == ' ')
            value.pop_back();
        rows.push_back(value);
    }
    q.closeCommit();
    return rows;
}

} // namespace dbtest
