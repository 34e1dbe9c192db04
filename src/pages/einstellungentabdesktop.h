#pragma once

#include <QWidget>

class AppContext;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
struct DesktopSettings;

// The system settings page's desktop tab: keep running in the tray when the window is
// closed, the leaving reminder (off, at a time of day, after hours present) and starting
// with the session. Every change takes effect and is stored at once; the session switch
// shows whether the autostart entry exists.
class EinstellungenTabDesktop : public QWidget
{
    Q_OBJECT

public:
    EinstellungenTabDesktop(AppContext& context, QWidget* parent);
    ~EinstellungenTabDesktop() override;

    QCheckBox* closeToTrayBox() const { return m_closeToTray; }
    QRadioButton* reminderButton(int mode) const; // DesktopSettings::ReminderMode
    QTimeEdit* reminderTimeEdit() const { return m_time; }
    QSpinBox* reminderHoursBox() const { return m_hours; }
    QCheckBox* sessionStartBox() const { return m_sessionStart; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void store();
    void onSessionStartToggled(bool on);

    AppContext& m_context;
    QCheckBox* m_closeToTray = nullptr;
    QButtonGroup* m_reminderGroup = nullptr;
    QRadioButton* m_reminderButtons[3] = {};
    QTimeEdit* m_time = nullptr;
    QSpinBox* m_hours = nullptr;
    QCheckBox* m_sessionStart = nullptr;
    bool m_loading = false;
};
