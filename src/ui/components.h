#pragma once
// The components of a form by name, in creation order, as the mask and the
// focus handlers look them up.
#include <QObject>
#include <QPointer>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

class Components {
public:
    // Registers `c` under its current object name.
    void add(QObject *c);
    // First component whose name equals `name` ignoring ASCII case; nullptr for an empty name.
    QObject *find(std::string_view name) const;
    // Gives `c` a new name (see setComponentName for the checks).
    void rename(QObject *c, const QString &name);

private:
    struct Entry {
        QPointer<QObject> object;
        std::size_t order;
    };
    std::vector<QPointer<QObject>> items_;
    // Folded name -> components that bore it, in creation order (checked on lookup).
    std::unordered_map<std::string, std::vector<Entry>> byName_;
};

// Controls with a window of their own: they can be parents and take part in
// the Tab order. Labels, bevels, shapes and non-visual components cannot.
bool isWindowed(const QObject *c);

// A valid component name: a letter or underscore, then letters, digits, underscores (ASCII).
bool isValidIdent(std::string_view name);

// Renames `c`, raising the platform's messages for an invalid or taken name.
// A control whose caption or text still equals its old name shows the new one.
void setComponentName(Components &owner, QObject *c, std::string_view name);

} // namespace ui
