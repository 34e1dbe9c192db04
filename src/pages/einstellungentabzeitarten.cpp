/*
 * Edits a list of time type names that lives in the list widget itself, with no second copy to
 * keep in step. setTimeTypes() fills it and timeTypes() reads it back, while the new, save and
 * remove buttons change it in between. User changes are announced through edited(), so the owner
 * can tell them from a programmatic refill. Selecting a row does not copy its text into the entry
 * field.
 */
#include "pages/einstellungentabzeitarten.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

EinstellungenTabZeitarten::EinstellungenTabZeitarten(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("timeTypesTab"));
    setFrameShape(QFrame::StyledPanel);
    setLineWidth(10);
    auto* grid = new QGridLayout(this);

    m_heading = new QLabel(ptxSecond(kPtxGpsViews, true), this);
    QFont headingFont = m_heading->font();
    headingFont.setWeight(QFont::Bold);
    headingFont.setUnderline(true);
    m_heading->setFont(headingFont);
    grid->addWidget(m_heading, 0, 0);

    m_caption = new QLabel(ptxSecond(kPtxTimeTypes, true), this);
    grid->addWidget(m_caption, 1, 0);

    m_nameField = new RiIconEdit(this);
    m_nameField->setObjectName(QStringLiteral("timeTypeName"));
    m_nameField->setAccessibleName(ptxFirst(kPtxTimeTypes));
    // textEdited fires for typing alone, unlike textChanged, so the clear() in setTimeTypes() does
    // not raise edited().
    connect(m_nameField, &QLineEdit::textEdited, this, &EinstellungenTabZeitarten::edited);
    grid->addWidget(m_nameField, 2, 0);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("timeTypeList"));
    // With single selection selectedItems() holds one item at the most, which is why the save and
    // remove handlers look at first() alone.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_caption->setBuddy(m_list);
    m_list->setAccessibleName(m_caption->text());
    grid->addWidget(m_list, 3, 0);

    m_removeButton = new RiColoredButton(ptxSecond(kPtxNewRemove, true), 2, 0, 0, this);
    m_removeButton->setObjectName(QStringLiteral("timeTypeRemoveButton"));
    connect(m_removeButton, &QPushButton::clicked, this, &EinstellungenTabZeitarten::onRemoveButtonClicked);
    grid->addWidget(m_removeButton, 4, 0);
    m_newButton = new RiColoredButton(ptxFirst(kPtxNewRemove), 4, 1, 0, this);
    m_newButton->setObjectName(QStringLiteral("timeTypeNewButton"));
    connect(m_newButton, &QPushButton::clicked, this, &EinstellungenTabZeitarten::onNewButtonClicked);
    grid->addWidget(m_newButton, 4, 1);
    m_saveButton = new RiColoredButton(ptxFirst(kPtxSaveCancel), 5, 1, 0, this);
    m_saveButton->setObjectName(QStringLiteral("timeTypeSaveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, &EinstellungenTabZeitarten::onSaveButtonClicked);
    grid->addWidget(m_saveButton, 4, 2);
    // The entry field and the list take column 0 alone; the outlined buttons beside it
    // would otherwise shrink to their text.
    for (RiColoredButton* button : {m_newButton, m_saveButton})
        button->setMinimumWidth(96);

    setTabOrder(m_nameField, m_list);
    setTabOrder(m_list, m_removeButton);
    setTabOrder(m_removeButton, m_newButton);
    setTabOrder(m_newButton, m_saveButton);
}

EinstellungenTabZeitarten::~EinstellungenTabZeitarten() = default;

QStringList EinstellungenTabZeitarten::timeTypes() const
{
    QStringList texts;
    texts.reserve(m_list->count());
    for (int row = 0; row < m_list->count(); ++row)
        texts.append(m_list->item(row)->text());
    return texts;
}

void EinstellungenTabZeitarten::setTimeTypes(const QStringList& timeTypes)
{
    m_list->clear();
    m_list->addItems(timeTypes);
    m_nameField->clear();
}

void EinstellungenTabZeitarten::onNewButtonClicked()
{
    // The new row gets a fixed catalog text, not the entry field's content, and is not selected
    // here. It has to be selected before save can rename it. Pressing the button twice adds two
    // rows with the same text.
    m_list->addItem(ptxSecond(kPtxPersonalTimeTypes, true));
    emit edited();
}

void EinstellungenTabZeitarten::onSaveButtonClicked()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // The text goes in as typed, without trimming or a check for duplicates, and edited() follows
    // even when the name stays the same.
    selected.first()->setText(m_nameField->text());
    emit edited();
}

void EinstellungenTabZeitarten::onRemoveButtonClicked()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (m_list->count() == 0 || selected.isEmpty())
        return;
    // takeItem() removes the item from the list and hands its ownership to the caller, so it has
    // to be deleted here.
    delete m_list->takeItem(m_list->row(selected.first()));
    emit edited();
}
