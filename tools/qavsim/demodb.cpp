#include "demodb.h"

#include "db/connection.h"

#include <fstream>

namespace qavsim {

void createDemoDatabase(const std::string &connectionString, const std::string &user,
                        const std::string &password)
{
    db::Connection::createDatabase(connectionString, user, password);
    db::Connection c;
    c.setConnectionString(connectionString);
    c.setUser(user);
    c.setPassword(password);
    c.connect();
    c.execute(pateingabeTable);
    c.execute(patientenTable);
    c.execute("CREATE INDEX PATIENTEN_EINSATZ ON PATIENTEN (EINSATZNUMMER)");
    const char *rows[][4] = {
        {"2026-1201", "Verkehrsunfall A7, Ausfahrt Nord, 3 PKW", "1", "A7 km 112"},
        {"2026-1202", "Brand Lagerhalle Gewerbegebiet S\xFC" "d", "1", "Industriestra\xDF" "e 4"},
        {"2026-1203", "Stadtfest Marktplatz, Sanit\xE4tsdienst", "1", "Marktplatz"},
        {"2026-1204", "Zugentgleisung Bahnhof West (\xDC" "bung)", "1", "Bahnhof West"},
        {"2026-1190", "Hochwasser Flussniederung (abgeschlossen)", "0", "Auenweg"},
    };
    for (const auto &r : rows)
        c.execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV, ORT) VALUES (?, ?, ?, ?)",
                  {std::string(r[0]), std::string(r[1]), std::string(r[2]), std::string(r[3])});
    c.close();
}

std::vector<std::string> tablecolumns(std::string_view createTable)
{
    std::vector<std::string> out;
    const std::size_t open = createTable.find('(');
    if (open == std::string_view::npos)
        return out;
    std::string current;
    int depth = 0;
    auto flush = [&] {
        const std::size_t first = current.find_first_not_of(' ');
        if (first != std::string::npos)
            out.push_back(current.substr(first, current.find_last_not_of(' ') - first + 1));
        current.clear();
    };
    for (char c : createTable.substr(open + 1)) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth-- == 0)
            break;
        if (c == ',' && depth == 0)
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

std::string localServerPassword()
{
    std::ifstream in("/etc/firebird/3.0/SYSDBA.password");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ISC_PASSWORD=", 0) != 0)
            continue;
        std::string v = line.substr(13);
        std::erase(v, '"');
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r'))
            v.pop_back();
        return v;
    }
    return {};
}

} // namespace qavsim
