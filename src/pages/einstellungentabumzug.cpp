/*
 * Builds a framed panel with a heading, two labelled entry fields and a button, stacked in one
 * grid column. Two catalog entries supply the texts, each split into a first and a second part.
 * The child widgets belong to the panel, so the destructor has nothing to free.
 */
#include "pages/einstellungentabumzug.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QGridLayout>
#include <QLabel>

EinstellungenTabUmzug::EinstellungenTabUmzug(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("moveTab"));
    setFrameShape(QFrame::StyledPanel);
    setLineWidth(10);
    // Passing the panel as parent installs the grid as its layout, so no setLayout() call follows.
    auto* grid = new QGridLayout(this);

    m_heading = new QLabel(ptxSecond(kPtxReRegistrationMove, true), this);
    // The font is changed in a copy and set back, which keeps the inherited family and size.
    QFont headingFont = m_heading->font();
    headingFont.setWeight(QFont::Bold);
    headingFont.setUnderline(true);
    m_heading->setFont(headingFont);
    grid->addWidget(m_heading, 0, 0);

    auto* oldCardLabel = new QLabel(ptxFirst(kPtxOldCardIdNumber), this);
    grid->addWidget(oldCardLabel, 1, 0);
    m_oldCardField = new RiIconEdit(this);
    m_oldCardField->setObjectName(QStringLiteral("moveOldCard"));
    // The buddy lets a mnemonic in the label move the focus to the field; the accessible name
    // gives screen readers the same text.
    oldCardLabel->setBuddy(m_oldCardField);
    m_oldCardField->setAccessibleName(oldCardLabel->text());
    grid->addWidget(m_oldCardField, 2, 0);

    auto* idLabel = new QLabel(ptxSecond(kPtxOldCardIdNumber, true), this);
    grid->addWidget(idLabel, 3, 0);
    m_idNumberField = new RiIconEdit(this);
    m_idNumberField->setObjectName(QStringLiteral("moveIdNumber"));
    idLabel->setBuddy(m_idNumberField);
    m_idNumberField->setAccessibleName(idLabel->text());
    grid->addWidget(m_idNumberField, 4, 0);

    m_reRegisterButton = new RiColoredButton(ptxFirst(kPtxReRegistrationMove), 5, 1, 0, this);
    m_reRegisterButton->setObjectName(QStringLiteral("moveReRegisterButton"));
    connect(m_reRegisterButton, &QPushButton::clicked, this, &EinstellungenTabUmzug::ummeldeButtonClicked);
    grid->addWidget(m_reRegisterButton, 5, 0);

    setTabOrder(m_oldCardField, m_idNumberField);
    setTabOrder(m_idNumberField, m_reRegisterButton);
}

EinstellungenTabUmzug::~EinstellungenTabUmzug() = default;

void EinstellungenTabUmzug::ummeldeButtonClicked() { }
