#include "pages/einstellungentabfarben.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>

namespace {

// The catalog lists the models as one enumeration, with commas between them.
QString modelName(const QString& text)
{
    // Trimming comes first, or a space after the comma would hide it: "Red, " becomes "Red," and
    // then "Red".
    QString name = text.trimmed();
    if (name.endsWith(QLatin1Char(',')))
        name.chop(1);
    return name;
}

} // namespace

EinstellungenTabFarben::EinstellungenTabFarben(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("systemColourTab"));
    auto* form = new QFormLayout;
    // Straight in the page's margins, in line with the general settings tab.
    form->setContentsMargins(0, 0, 0, 0);

    auto* caption = new QLabel(ptxFirst(kPtxColourModels) + QStringLiteral(":\n"), this);
    caption->setProperty("Bold", QStringLiteral("true"));
    form->addRow(caption);

    m_group = new QButtonGroup(this);
    const int entries[] = {
        kPtxColourBeigeLightBlue, kPtxColourLightGreyLightBeige, kPtxColourLightGreen256, kPtxColourLightRedDarkBlack};
    for (const int entry : entries) {
        for (const QString& text : {ptxFirst(entry), ptxSecond(entry, true)}) {
            auto* button = new QRadioButton(modelName(text), this);
            const int id = m_radioButtons.size();
            button->setObjectName(QStringLiteral("colourModel%1").arg(id));
            m_group->addButton(button, id);
            if (!m_radioButtons.isEmpty())
                setTabOrder(m_radioButtons.last(), button);
            m_radioButtons.append(button);
            form->addRow(button);
        }
    }
    auto* filler = new QFrame(this);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    form->addRow(filler);
    setLayout(form);

    m_radioButtons.at(storedColourModel())->setChecked(true);
    connect(m_group, &QButtonGroup::idToggled, this, &EinstellungenTabFarben::onModelToggled);
}

EinstellungenTabFarben::~EinstellungenTabFarben() = default;

int EinstellungenTabFarben::colourModel() const
{
    return qMax(0, m_group->checkedId());
}

int EinstellungenTabFarben::storedColourModel()
{
    QSettings settings;
    const int stored = readStoredInt(settings, SettingsKeys::colourModel, 0);
    return stored >= 0 && stored < kModelCount ? stored : 0;
}

void EinstellungenTabFarben::onModelToggled(int id, bool checked)
{
    // Switching models toggles two buttons; the one being released must not be stored.
    if (!checked || id < 0)
        return;
    QSettings settings;
    settings.setValue(SettingsKeys::colourModel, id);
}
