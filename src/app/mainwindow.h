#pragma once
// The main window: the fixed controls, the data-entry mask built from
// maske.txt, the deployment grid and the typed draft. It shows and forwards:
// what a press does, when the database is asked and what the server is told
// is decided by the client core beside it (control::Client), to which the
// window is the view.
#include "app/locations.h"
#include "control/client.h"
#include "control/view.h"
#include "mask/host.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTcpSocket;
class QTimer;
class DeploymentModel;
class PatientListWindow;
namespace state {
class DraftKeeper;
}
namespace ui {
class Bevel;
class CaptionBar;
class DataGrid;
class GroupBox;
class InputFreeze;
class Panel;
class PictureButton;
class Shape;
class StatusBar;
} // namespace ui

class Tmain : public QWidget, public mask::Host, public control::View {
    Q_OBJECT
public:
    explicit Tmain(const app::Locations &locations, QWidget *parent = nullptr);
    // `appDir` holds patienten.ini and maske.txt (the portable layout).
    explicit Tmain(const QString &appDir, QWidget *parent = nullptr);
    ~Tmain() override;

    // Fixed controls, by their designer names.
    ui::Shape *Shape1;
    QLabel *Label16, *Label15;
    ui::Bevel *Bevel1;
    ui::GroupBox *GroupBox5;
    QLabel *Label4, *Label8;
    QLineEdit *srvhost, *srvport;
    QPushButton *connect_button;
    ui::Panel *statuspanel;
    ui::StatusBar *sb;
    ui::DataGrid *DBGrid1;
    ui::CaptionBar *JvPanel1;
    ui::PictureButton *pat_save_button, *patneu;
    // Opens the deployment's patients (as Strg+F does); in the header, where it moves no other control.
    QPushButton *patients_button;

    // Non-visual components: the client's socket and refresh timer, the grid's model.
    QTcpSocket *TCPClient;
    QTimer *Timer1;
    DeploymentModel *DataSource1;

    mask::Tables maskTables;
    // What is typed, kept on disk.
    state::DraftKeeper *draft = nullptr;

    // The client this window shows.
    control::Client &client() { return *client_; }
    // Closes without the questions about waiting patients and notices (a termination request).
    void closeWithoutAsking();

    // Handlers; each is guarded when the event loop calls it.
    void FormCreate();
    void FormClose();
    void connect_buttonClick();
    void patneuClick();
    void pat_save_buttonClick();
    // Strg+F: the chosen deployment's patients, read anew.
    void openPatientList();
    PatientListWindow *patientList() const { return patientList_; }

    // mask::Host
    QWidget *hostWidget() override { return this; }
    ui::Components &components() override { return components_; }
    mask::Tables &tables() override { return maskTables; }
    void setOuterWidth(int w) override;
    void setOuterHeight(int h) override;

    // control::View
    void showError(std::string_view message) override;
    bool ask(std::string_view question, bool yesByDefault) override;
    void confirm(std::string_view text) override;
    void note(std::string_view text) override;
    std::vector<control::MaskValue> maskValues() override;
    std::optional<std::pair<std::string, std::string>> emptyRequired() override;
    void focusField(std::string_view name) override;
    void clearMask() override;
    void forgetDraft() override;
    void freeze(bool on) override;
    void stored() override;
    void showWaiting(int count) override;
    void loadValues(const util::Values &byColumn) override;
    void showCorrection(std::string_view text) override;
    std::string labelOf(const std::string &column) override;
    std::vector<session::BoundField> boundFields() override;
    int choose(std::string_view question, const std::vector<std::string> &answers, int preset, int escape) override;
    void openStored(const std::string &rowId) override { openCorrectionOf(rowId, false); }
    // Enter in the patient list: that row is read and opened as a correction.
    // `askFirst`: what the mask holds is given up only when the clerk says so.
    void openCorrectionOf(const std::string &rowId, bool askFirst = true);

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void createControls();
    void wireClient();
    void applyOuterSize();
    void showList();
    void showGridCurrent();
    void attachGridModel();
    void showChosen();
    void restoreDraft();
    void createPatientsControl();
    // Reads the chosen deployment's patients: for the open list, and for the
    // status bar's count, which a closed list reads only after a save of this
    // station or when another deployment is chosen (never per refresh tick).
    enum class PatientsRead { WhenOpen, EvenClosed };
    void readPatients(PatientsRead when);

    app::Locations locations_;
    std::unique_ptr<control::Client> client_;
    ui::InputFreeze *freeze_ = nullptr;
    bool focusButtonAfterSave_ = false;
    bool askBeforeClose_ = true;
    ui::Components components_;
    QSize outer_{-1, -1};
    bool syncingGrid_ = false;
    PatientListWindow *patientList_ = nullptr;
    // Values a correction loaded that their field cannot show as stored: they
    // go back as stored while the field still shows what it showed then.
    struct AsStored {
        std::string column, shown, stored;
    };
    std::vector<AsStored> asStored_;
};
