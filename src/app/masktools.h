#pragma once
// The administrators' tools on a mask description: the checker (optionally
// against the database) and the preview. They build on a main window made for
// the purpose, offscreen, with the same reading and building code as the client.
#include "db/connection.h"
#include "mask/checker.h"

#include <QString>
#include <cstdio>

namespace app {

// The findings of the checker without the database rules, as --check-mask finds
// them: the mask built on a main window made without one, offscreen.
std::vector<mask::Finding> checkmaskonwindow(const mask::MaskSource &src);

// Prints the findings to `out` (German lines, or with `json` one JSON document)
// and returns the exit status: 0 without errors, 1 with errors (`strict`: with
// any finding), 2 when the file or the database cannot be read.
int checkmasktool(const QString &file, const QString *database, std::FILE *out, std::FILE *err, bool json = false,
                  bool strict = false);

// Writes the main window with the mask of `file` as the user sees it at start.
// A refused name goes to `err` with its place; the picture shows what was built.
// 0 when the picture was written.
int previewmasktool(const QString &file, const QString &picture, std::FILE *err);

// The database rules: every "field" against PATIENTEN's columns, PATEINGABE's
// required columns. `notes` gets what is worth knowing beyond findings.
std::vector<mask::Finding> checkdatabase(const mask::MaskSource &src, const std::vector<mask::TagFacts> &tags,
                                         db::Connection &database, std::vector<std::string> &notes);

} // namespace app
