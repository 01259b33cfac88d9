// The main window's part of the deployment's patient list: the control that
// opens it, Strg+F, and when it is read (opened, after a save of this
// station, when the server says the data changed). The rows are read on the
// database worker; nothing here waits for them.
#include "app/mainwindow.h"
#include "app/patientlistwindow.h"

#include "log/events.h"
#include "mask/fieldvalues.h"
#include "mask/tables.h"
#include "ui/dialogs.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/messages.h"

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

void Tmain::openPatientList()
{
    if (!patientList_)
        patientList_ = new PatientListWindow(this);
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
            patientList_->failed(util::msg::chooseDeployment);
        return;
    }
    const std::string number = list.textAt(row, "EINSATZNUMMER");
    // The mask's bound fields, headed by their labels as screen readers name them.
    std::vector<std::string> columns;
    QStringList headers{QStringLiteral("ID")};
    for (const mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields)) {
        columns.push_back(v.column);
        auto *w = qobject_cast<QWidget *>(components_.find(v.name));
        const QString label = w && !w->accessibleName().isEmpty() ? w->accessibleName() : toQ(v.name);
        headers << label;
    }
    if (open)
        patientList_->reading(number);
    QPointer<PatientListWindow> window = patientList_;
    client_->database.readPatients(
        number, columns, [this, window, headers](const session::PatientRows &rows, const std::string &failure) {
            const session::DeploymentList &now = client_->database.edb;
            const int at = now.active() ? now.currentRow() : -1;
            if (at < 0 || now.textAt(at, "EINSATZNUMMER") != rows.deploymentNumber)
                return; // another deployment chosen since
            if (window && window->isVisible()) {
                if (!failure.empty())
                    window->failed(failure);
                else
                    window->showRows(rows, headers);
            }
            if (!failure.empty())
                return;
            const std::string n = std::to_string(rows.rows.size());
            sb->setStanding(QStringLiteral("sbCount"), toQ(util::format(util::msg::patientsInDeployment, n)), false,
                            toQ(util::format(util::msg::patientsCountShort, n)));
        });
}
