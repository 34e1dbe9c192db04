#include "pages/einstellungentabdesktop.h"

#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/desktopsettings.h"
#include "platform/autostart.h"
#include "platform/riplatform.h"
#include "ui/appcontext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

EinstellungenTabDesktop::EinstellungenTabDesktop(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("desktopTab"));

    m_closeToTray = new QCheckBox(xtxFirst(kXtxCloseToTraySessionStart), this);
    m_closeToTray->setObjectName(QStringLiteral("desktopCloseToTray"));

    auto* reminder = new QGroupBox(xtxFirst(kXtxReminderOff), this);
    reminder->setObjectName(QStringLiteral("desktopReminder"));
    m_reminderGroup = new QButtonGroup(this);
    const QString texts[3]
        = {xtxSecond(kXtxReminderOff), xtxFirst(kXtxReminderAtAfter), xtxSecond(kXtxReminderAtAfter)};
    for (int mode = 0; mode < 3; ++mode) {
        m_reminderButtons[mode] = new QRadioButton(texts[mode], reminder);
        m_reminderButtons[mode]->setObjectName(QStringLiteral("desktopReminderMode%1").arg(mode));
        m_reminderGroup->addButton(m_reminderButtons[mode], mode);
    }
    m_time = new QTimeEdit(reminder);
    m_time->setObjectName(QStringLiteral("desktopReminderTime"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setAccessibleName(texts[DesktopSettings::ReminderAtTime]);
    m_hours = new QSpinBox(reminder);
    m_hours->setObjectName(QStringLiteral("desktopReminderHours"));
    m_hours->setRange(1, 24);
    m_hours->setAccessibleName(texts[DesktopSettings::ReminderAfterHours]);
    // The hours below their choice: side by side they would widen the page beyond the
    // window's narrowest width.
    auto* grid = new QGridLayout(reminder);
    grid->addWidget(m_reminderButtons[0], 0, 0, 1, 2);
    grid->addWidget(m_reminderButtons[1], 1, 0);
    grid->addWidget(m_time, 1, 1);
    grid->addWidget(m_reminderButtons[2], 2, 0, 1, 2);
    grid->addWidget(m_hours, 3, 1);
    grid->setColumnStretch(0, 1);

    m_sessionStart = new QCheckBox(xtxSecond(kXtxCloseToTraySessionStart), this);
    m_sessionStart->setObjectName(QStringLiteral("desktopSessionStart"));

    auto* layout = new QVBoxLayout(this);
    // Straight in the page's margins, in line with the general settings tab.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_closeToTray);
    layout->addWidget(reminder);
    layout->addWidget(m_sessionStart);
    layout->addStretch(1);

    setTabOrder(m_closeToTray, m_reminderButtons[0]);
    setTabOrder(m_reminderButtons[0], m_reminderButtons[1]);
    setTabOrder(m_reminderButtons[1], m_time);
    setTabOrder(m_time, m_reminderButtons[2]);
    setTabOrder(m_reminderButtons[2], m_hours);
    setTabOrder(m_hours, m_sessionStart);

    load();
    connect(m_closeToTray, &QCheckBox::toggled, this, &EinstellungenTabDesktop::store);
    connect(m_reminderGroup, &QButtonGroup::idClicked, this, &EinstellungenTabDesktop::store);
    connect(m_time, &QTimeEdit::timeChanged, this, &EinstellungenTabDesktop::store);
    connect(m_hours, QOverload<int>::of(&QSpinBox::valueChanged), this, &EinstellungenTabDesktop::store);
    connect(m_sessionStart, &QCheckBox::toggled, this, &EinstellungenTabDesktop::onSessionStartToggled);
}

EinstellungenTabDesktop::~EinstellungenTabDesktop() = default;

QRadioButton* EinstellungenTabDesktop::reminderButton(int mode) const
{
    return mode >= 0 && mode < 3 ? m_reminderButtons[mode] : nullptr;
}

void EinstellungenTabDesktop::load()
{
    // The setters below emit change signals when a value differs; without the flag, the first of
    // them would make store() save a mix of new and old control values.
    m_loading = true;
    const DesktopSettings settings = DesktopSettings::load();
    m_closeToTray->setChecked(settings.closeToTray);
    m_reminderButtons[settings.reminderMode]->setChecked(true);
    m_time->setTime(settings.reminderTime);
    m_hours->setValue(settings.reminderHours);
    // Leaves open just the input that belongs to the chosen mode; store() repeats this when the
    // choice moves.
    m_time->setEnabled(settings.reminderMode == DesktopSettings::ReminderAtTime);
    m_hours->setEnabled(settings.reminderMode == DesktopSettings::ReminderAfterHours);
    m_sessionStart->setChecked(Autostart::isEnabled());
    m_loading = false;
}

void EinstellungenTabDesktop::store()
{
    if (m_loading)
        return;
    DesktopSettings settings;
    settings.closeToTray = m_closeToTray->isChecked();
    settings.reminderMode = qMax(0, m_reminderGroup->checkedId());
    settings.reminderTime = m_time->time();
    settings.reminderHours = m_hours->value();
    m_time->setEnabled(settings.reminderMode == DesktopSettings::ReminderAtTime);
    m_hours->setEnabled(settings.reminderMode == DesktopSettings::ReminderAfterHours);
    settings.save();
    emit m_context.notifier().desktopSettingsChanged(settings);
}

void EinstellungenTabDesktop::onSessionStartToggled(bool on)
{
    if (m_loading)
        return;
    QString error;
    if (!Autostart::setEnabled(on, &error)) {
        const QString text = (on ? xtxFirst(kXtxAutostartFailed) : xtxSecond(kXtxAutostartFailed)).arg(error);
        if (m_context.platform())
            m_context.platform()->showMessage(text, 1);
    }
    // The switch shows the file, whatever the attempt did.
    m_loading = true;
    m_sessionStart->setChecked(Autostart::isEnabled());
    m_loading = false;
}

void EinstellungenTabDesktop::showEvent(QShowEvent* event)
{
    // Picks up changes made elsewhere since the last show, such as an autostart entry removed
    // outside the program.
    load();
    QWidget::showEvent(event);
}
