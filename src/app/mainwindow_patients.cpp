// The main window's part of the deployment's patient list: the control that
// opens it, Strg+F, and when it is read (opened, after a save of this
// station, when the server says the data changed). The rows are read on the
// database worker; nothing here waits for them.
#include "app/mainwindow.h"
#include "app/patientlistwindow.h"

#include "log/events.h"
#include "state/draftkeeper.h"
#include "mask/fieldvalues.h"
#include "mask/tables.h"
#include "ui/accessible.h"
#include "ui/dialogs.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

using ui::toQ;

void Tmain::createPatientsControl()
{
    patients_button = new QPushButton(toQ(util::msg::patientListButton), this);
    patients_button->setObjectName(QStringLiteral("patients_button"));
    patients_button->setGeometry(340, 14, 117, 23);
    patients_button->setAccessibleName(toQ(util::msg::patientListTitle));
    patients_button->setFocusPolicy(Qt::NoFocus); // the mask's Tab order stays as the mask sets it
    components_.add(patients_button);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { ui::guarded([this] { openPatientList(); }); });
    connect(patients_button, &QPushButton::clicked, this, [this] { ui::guarded([this] { openPatientList(); }); });
    // The server says the deployments or their patients changed: an open list reads again.
    connect(client_.get(), &control::Client::serverChangedData, this, [this] { readPatients(PatientsRead::WhenOpen); });
}

namespace {
std::vector<std::string> boundColumns(Tmain &w)
{
    std::vector<std::string> out;
    for (const mask::BoundValue &v : mask::fieldassignments(w, w.maskTables.masknames, w.maskTables.maskfields))
        out.push_back(v.column);
    return out;
}
} // namespace

void Tmain::openCorrectionOf(const std::string &rowId, bool askFirst)
{
    if (client_->desk.saving())
        return;
    // What the clerk typed is not given up without asking.
    if (askFirst && draft && !draft->maskUntouched() && !ask(util::msg::correctionReplacesMask, false))
        return;
    const std::vector<std::string> columns = boundColumns(*this);
    QPointer<Tmain> self = this;
    client_->database.readPatient(rowId, columns, [self, rowId](const session::PatientRows &rows,
                                                               const std::string &failure) {
        if (!self)
            return;
        ui::guarded([&] {
            if (!failure.empty())
                throw util::Error(failure);
            if (rows.rows.empty())
                throw util::Error(util::format(util::msg::correctionNotFound, rowId));
            const db::Row &row = rows.rows.front();
            util::Values loaded;
            for (std::size_t i = 1; i + 1 < rows.columns.size() && i < row.size(); ++i)
                loaded.push_back({rows.columns[i], row[i].value_or(std::string())});
            const std::string number = row.size() == rows.columns.size() ? row.back().value_or(std::string()) : "";
            self->client_->desk.openCorrection(number, rowId, loaded);
            if (self->patientList_)
                self->patientList_->hide();
            self->activateWindow();
            if (const auto fields = mask::namedfields(*self, self->maskTables); !fields.empty())
                fields.front()->setFocus(Qt::OtherFocusReason);
        });
    });
}

void Tmain::loadValues(const util::Values &byColumn)
{
    mask::FieldValues byName;
    const auto bound = mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields);
    for (const util::FieldValue &v : byColumn)
        for (const mask::BoundValue &b : bound)
            if (b.column == v.column)
                byName.emplace_back(b.name, v.value);
    mask::applyfieldvalues(*this, maskTables, byName);
    // A value a field cannot show as stored (a list without that item, a
    // check box given another text, a text beyond its length) is named, and
    // stays as stored unless the clerk changes that field.
    asStored_.clear();
    std::string named;
    for (const mask::BoundValue &b : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields))
        for (const util::FieldValue &v : byColumn)
            if (b.column == v.column && b.value != v.value && !v.value.empty()) {
                asStored_.push_back({b.column, b.value, v.value});
                named += (named.empty() ? "" : ", ") + labelOf(b.column) + " (\"" + v.value + "\")";
            }
    if (!named.empty())
        confirm(util::format(util::msg::correctionUnshowable, named));
}

int Tmain::choose(std::string_view question, const std::vector<std::string> &answers, int preset, int escape)
{
    QStringList buttons;
    for (const std::string &a : answers)
        buttons << toQ(a);
    return ui::dialogs().choose(toQ(question), buttons, preset, escape);
}

void Tmain::showCorrection(std::string_view text)
{
    const QString t = toQ(text);
    sb->setStanding(QStringLiteral("sbCorrection"), t, true, t.section(QLatin1Char(' '), 0, 3));
    if (auto *panel = sb->findChild<QLabel *>(QStringLiteral("sbCorrection")); panel && !t.isEmpty())
        ui::announceNameChange(panel);
}

std::vector<session::BoundField> Tmain::boundFields()
{
    std::vector<session::BoundField> out;
    for (const mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields)) {
        session::BoundField f{v.column, labelOf(v.column)};
        QObject *c = components_.find(v.name);
        if (auto *e = qobject_cast<QLineEdit *>(c); e && e->maxLength() < 32767) // Qt's own "no limit"
            f.maxLength = e->maxLength();
        auto *combo = qobject_cast<QComboBox *>(c);
        f.chosenOnly = qobject_cast<QCheckBox *>(c) || (combo && !combo->isEditable());
        out.push_back(std::move(f));
    }
    return out;
}

std::string Tmain::labelOf(const std::string &column)
{
    for (const mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields))
        if (v.column == column) {
            // As a screen reader names the field: its label, a check box's own caption.
            auto *w = qobject_cast<QWidget *>(components_.find(v.name));
            if (w && !w->accessibleName().isEmpty())
                return ui::fromQ(w->accessibleName());
            if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty())
                return ui::fromQ(QString(b->text()).remove(QLatin1Char('&')));
            return v.name;
        }
    return column;
}

void Tmain::openPatientList()
{
    if (!patientList_) {
        patientList_ = new PatientListWindow(this);
        // Over the window's grid, where the clerk looks, until moved.
        patientList_->move(mapToGlobal(QPoint(20, 60)));
        connect(patientList_, &PatientListWindow::chosen, this, [this](const std::string &id) { openCorrectionOf(id); });
    }
    patientList_->show();
    patientList_->raise();
    patientList_->activateWindow();
    patientList_->filter->setFocus(Qt::OtherFocusReason);
    patientList_->filter->selectAll();
    readPatients(PatientsRead::EvenClosed);
}

void Tmain::readPatients(PatientsRead when)
{
    const bool open = patientList_ && patientList_->isVisible();
    if (!open && when == PatientsRead::WhenOpen)
        return;
    const session::DeploymentList &list = client_->database.edb;
    const int row = list.active() ? list.currentRow() : -1;
    if (row < 0) {
        if (open)
            patientList_->tell(util::msg::patientListNoDeployment);
        return;
    }
    const std::string number = list.textAt(row, "EINSATZNUMMER");
    // The mask's bound fields, headed by their labels as screen readers name them.
    std::vector<std::string> columns;
    QStringList headers{QStringLiteral("ID")};
    std::vector<std::size_t> unique; // their places in a row (after the ID)
    for (const mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields)) {
        columns.push_back(v.column);
        headers << toQ(labelOf(v.column));
        if (auto *w = qobject_cast<QWidget *>(components_.find(v.name)); w && mask::isunique(w))
            unique.push_back(columns.size());
    }
    if (open)
        patientList_->reading(number);
    QPointer<PatientListWindow> window = patientList_;
    client_->database.readPatients(
        number, columns, [this, window, headers, unique](const session::PatientRows &rows, const std::string &failure) {
            const session::DeploymentList &now = client_->database.edb;
            const int at = now.active() ? now.currentRow() : -1;
            if (at < 0 || now.textAt(at, "EINSATZNUMMER") != rows.deploymentNumber)
                return; // another deployment chosen since
            if (window && window->isVisible()) {
                if (!failure.empty())
                    window->failed(failure);
                else
                    window->showRows(rows, headers, unique);
            }
            if (!failure.empty())
                return;
            const std::string n = std::to_string(rows.rows.size());
            sb->setStanding(QStringLiteral("sbCount"), toQ(util::format(util::msg::patientsInDeployment, n)), false,
                            toQ(util::format(util::msg::patientsCountShort, n)));
        });
}
