#include "pages/einstellungensmallpage.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "widgets/rianimstackedlayout.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScroller>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct Field
{
    int id;
    bool second;
    bool digits;
    bool passcode = false;
};

// Adds a field below its label; the label names the field for screen readers too. A
// passcode field is also appended to passcodes.
RiIconEdit* addField(QFormLayout* form, QWidget* parent, const Field& field, QList<RiIconEdit*>& passcodes)
{
    const QString text = field.second ? ptxSecond(field.id, true) : ptxFirst(field.id);
    auto* edit = new RiIconEdit(parent);
    edit->setAccessibleName(text);
    if (field.digits)
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
    if (field.passcode) {
        edit->setPasswordMode(true);
        passcodes.append(edit);
    }
    form->addRow(text, edit);
    return edit;
}

// An empty frame that takes up spare height, which pushes the buttons below it towards the bottom
// edge.
QFrame* expandingFiller(QWidget* parent)
{
    auto* filler = new QFrame(parent);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return filler;
}

// Fields in visual order, then the buttons, for the keyboard.
void chainTabOrder(const QList<QWidget*>& widgets)
{
    // Links neighbours pairwise: for A, B, C the calls are A to B, then B to C. With fewer than
    // two widgets there is nothing to link.
    for (int i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

} // namespace

EinstellungenSmallPage::EinstellungenSmallPage(AppContext& context, ProfilePage* profilePage)
    : ProfileSettingsPage(context, profilePage)
{
    setObjectName(QStringLiteral("smallSettingsPage"));
    m_tabs = new RiAnimStackedLayout;
    m_tabs->addWidget(buildCardPage());
    m_tabs->addWidget(buildCompanyPage());

    m_navigationBar = new QToolBar(this);
    m_navigationBar->setObjectName(QStringLiteral("smallNavigationBar"));
    m_navigationBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_navigationBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_navigationBar->setProperty("NavigationBar", true);
    m_navigationBar->setProperty("BorderRadius", true);
    addToolButton(ptxFirst(kPtxOwnCard), 0);
    addToolButton(ptxSecond(kPtxEvaluationNameCompanies, true), 1);
    loadIcons();

    auto* layout = new QVBoxLayout;
    layout->addLayout(m_tabs, 999);
    layout->addWidget(m_navigationBar);
    setLayout(layout);
}

EinstellungenSmallPage::~EinstellungenSmallPage() = default;

QWidget* EinstellungenSmallPage::buildCardPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("smallCardTab"));
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    const Field fields[] = {{kPtxNameCompanyNumber, false, false},
                            {kPtxNameCompanyNumber, true, true},
                            {kPtxPasscodes, false, true, true},
                            {kPtxPasscodes, true, true, true}};
    QList<QWidget*> order;
    for (const Field& field : fields)
        order.append(addField(form, page, field, m_passcodeFields));
    layout->addLayout(form);

    // There is nothing to save the card to: only the way back.
    auto* grid = new QGridLayout;
    grid->addWidget(expandingFiller(page), 0, 0, 1, 2);
    auto* cancel = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 3, 0, 1, page);
    cancel->setObjectName(QStringLiteral("smallCancelButton"));
    connect(cancel, &QPushButton::clicked, this, &EinstellungenSmallPage::onCancelButtonClicked);
    grid->addWidget(cancel, 1, 0, 1, 2);
    layout->addLayout(grid, 1);
    chainTabOrder(order << cancel);
    return page;
}

QWidget* EinstellungenSmallPage::buildCompanyPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("smallCompanyTab"));
    auto* layout = new QVBoxLayout(page);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields take the focus, and the area scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without scroll bars a finger moves the form; the wheel and the focus do otherwise.
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    // The scroll area's own margins already line the fields up with the other tab.
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    const Field fields[] = {{kPtxCompanyNumberEmail, false, true},
                            {kPtxCompanyNumberEmail, true, false},
                            {kPtxMasterPasscodePasscode, false, true, true},
                            {kPtxMasterPasscodePasscode, true, true, true},
                            {kPtxCompany1Company2, false, false},
                            {kPtxCompany1Company2, true, false},
                            {kPtxStreetPostcode, false, false},
                            {kPtxStreetPostcode, true, true},
                            {kPtxLocationBank, false, false},
                            {kPtxLocationBank, true, true},
                            {kPtxAccountBankCode, false, true},
                            {kPtxAccountBankCode, true, false}};
    QList<QWidget*> order;
    for (const Field& field : fields)
        order.append(addField(form, content, field, m_passcodeFields));
    scroll->setWidget(content);
    layout->addWidget(scroll);

    layout->addWidget(expandingFiller(page));
    // The server takes no registration: "Done" leads back, as cancel does on the card.
    auto* buttons = new QHBoxLayout;
    auto* done = new RiColoredButton(ptxSecond(kPtxRegisterDone, true), 5, 2, 1, page);
    done->setObjectName(QStringLiteral("smallDoneButton"));
    connect(done, &QPushButton::clicked, this, &EinstellungenSmallPage::onCancelButtonClicked);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    chainTabOrder(order << done);
    return page;
}

// The bar must exist already, as it is the button's parent. The button is also kept in
// m_toolButtons so that loadIcons() can reach it later.
QToolButton* EinstellungenSmallPage::addToolButton(const QString& text, int actionId)
{
    auto* button = new QToolButton(m_navigationBar);
    button->setText(text);
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setProperty("actionID", actionId);
    connect(button, &QToolButton::clicked, this, &EinstellungenSmallPage::onPageBarToolButtonClicked);
    m_navigationBar->addWidget(button);
    m_toolButtons.append(button);
    return button;
}

void EinstellungenSmallPage::loadIcons()
{
    const QIcon icon(RiPlatform::iconPath(QStringLiteral("user")));
    for (QToolButton* button : qAsConst(m_toolButtons))
        button->setIcon(icon);
}

void EinstellungenSmallPage::onPageBarToolButtonClicked(bool)
{
    // sender() is null when the slot is called directly instead of through a signal, and nothing
    // happens then.
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        return;
    bool ok = false;
    // A missing property converts to 0 with ok false; without the ok check such a button would
    // open the first tab.
    const int index = button->property("actionID").toInt(&ok);
    // Ids 2 and 3 name tabs this page does not have; the layout ignores them.
    if (ok && index >= 0 && index <= 3)
        m_tabs->setCurrentIndex(index, RiAnimStackedLayout::FROM_BOTTOM);
}

void EinstellungenSmallPage::leave()
{
    ProfileSettingsPage::leave();
    for (RiIconEdit* field : qAsConst(m_passcodeFields))
        field->clear();
}

bool EinstellungenSmallPage::event(QEvent* event)
{
    // A new style sheet: the icons follow its set.
    if (event->type() == QEvent::StyleChange)
        loadIcons();
    return ProfileSettingsPage::event(event);
}
