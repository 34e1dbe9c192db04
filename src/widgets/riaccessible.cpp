#include "widgets/riaccessible.h"

#include "widgets/ricardview.h"
#include "widgets/ridrawer.h"
#include "widgets/ritablewidget.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTableWidget>
#include <QWindow>

namespace {

const char kAnnouncerHost[] = "RiAccessible_announcer";
const char kAnnouncerSource[] = "RiAccessible_source";
const char kAnnouncerLast[] = "RiAccessible_last";
const char kAnnouncerText[] = "RiAccessible_text";

// Widgets shown through a graphics proxy have a window that is never on the screen.
bool isEmbedded(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->graphicsProxyWidget();
}

QObjectList applicationChildren()
{
    QObjectList list;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->type() == Qt::Popup || window->type() == Qt::Desktop)
            continue;
        QAccessibleInterface* root = window->accessibleRoot();
        QObject* object = root ? root->object() : nullptr;
        if (object && !isEmbedded(object))
            list.append(object);
    }
    return list;
}

// The application as Qt describes it, without the embedded widgets' windows.
class ApplicationAccessible : public QAccessibleObject
{
public:
    ApplicationAccessible()
        : QAccessibleObject(QCoreApplication::instance())
    { }

    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return applicationChildren().size(); }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? applicationChildren().indexOf(child->object()) : -1;
    }

    QAccessibleInterface* child(int index) const override
    {
        const QObjectList children = applicationChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    QAccessibleInterface* focusChild() const override
    {
        QWindow* window = QGuiApplication::focusWindow();
        return window ? window->accessibleRoot() : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QGuiApplication::applicationDisplayName();
        case QAccessible::Description:
            return QCoreApplication::applicationFilePath();
        default:
            return QString();
        }
    }

    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return QAccessible::State(); }
};

// The table view: its one child is the table it shows through its scene, whose own
// interface (Qt's) names the view as its parent.
class TableViewAccessible : public QAccessibleWidget
{
public:
    explicit TableViewAccessible(RiTableWidget* view)
        : QAccessibleWidget(view, QAccessible::Pane)
    { }

    int childCount() const override { return table() ? 1 : 0; }

    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && table() ? QAccessible::queryAccessibleInterface(table()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && table() && child->object() == table() ? 0 : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override { return rect().contains(x, y) ? child(0) : nullptr; }

private:
    QTableWidget* table() const
    {
        auto* view = qobject_cast<RiTableWidget*>(object());
        return view ? view->table() : nullptr;
    }
};

RiDrawer* drawerOf(const QObject* object)
{
    for (QObject* o = object ? object->parent() : nullptr; o; o = o->parent()) {
        if (auto* drawer = qobject_cast<RiDrawer*>(o))
            return drawer;
    }
    return nullptr;
}

// The drawer's labels: its entries, which the drawer hit-tests itself, are menu items a
// screen reader can press. Decided on each call: the interface is made with the label,
// before the drawer has taken it into its list.
class DrawerLabelAccessible : public QAccessibleWidget
{
public:
    explicit DrawerLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }

    QAccessible::Role role() const override { return isEntry() ? QAccessible::MenuItem : QAccessible::StaticText; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return isEntry() ? QStringList{pressAction()} : QStringList(); }

    void doAction(const QString& actionName) override
    {
        RiDrawer* drawer = drawerOf(widget());
        if (actionName == pressAction() && isEntry() && drawer->isVisible())
            drawer->activateItem(widget());
    }

private:
    bool isEntry() const
    {
        RiDrawer* drawer = drawerOf(widget());
        return drawer && drawer->focusableItems().contains(widget());
    }
};

// A card's value that does something (a number to call): a button a screen reader can
// press. Decided on each call, like the drawer's labels.
class CardLabelAccessible : public QAccessibleWidget
{
public:
    explicit CardLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }

    QAccessible::Role role() const override
    {
        return RiCardView::hasAction(widget()) ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return RiCardView::hasAction(widget()) ? QStringList{pressAction()} : QStringList();
    }

    void doAction(const QString& actionName) override
    {
        auto* card = qobject_cast<RiCardView*>(widget()->parentWidget());
        if (actionName == pressAction() && card)
            card->activate(widget());
    }
};

// One of the window's announcers: an empty widget whose name is the text it last said.
// A reader speaks an alert when it shows, so each announcement shows it anew.
class AnnouncerAccessible : public QAccessibleWidget
{
public:
    explicit AnnouncerAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage)
    { }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->property(kAnnouncerText).toString() : QAccessibleWidget::text(t);
    }
};

bool takesTab(const QWidget* w, const QWidget* window)
{
    return w->window() == window && w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
        && !w->focusProxy();
}

void installAtStart()
{
    RiAccessible::install();
}

} // namespace

QAccessibleInterface* RiAccessible::factory(const QString& className, QObject* object)
{
    if (!object)
        return nullptr;
    if (object == QCoreApplication::instance())
        return new ApplicationAccessible;
    // A label's first interface may be asked for by its own constructor, while it is
    // still a plain QLabel.
    // Told by its parent, which exists before the announcer's first interface is made.
    if (object->isWidgetType() && object->parent() && object->parent()->objectName() == QLatin1String(kAnnouncerHost))
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("RiLabel") || className == QLatin1String("QLabel")) {
        if (drawerOf(object))
            return new DrawerLabelAccessible(static_cast<QLabel*>(object));
        if (qobject_cast<RiCardView*>(object->parent()))
            return new CardLabelAccessible(static_cast<QLabel*>(object));
        return nullptr;
    }
    // A main window made of a plain widget (not a dialog, not the drawer): Qt would call
    // it a client area, a screen reader looks for a frame.
    const QMetaObject* meta = object->metaObject();
    if (object->isWidgetType() && className == QLatin1String(meta->className())
        && meta->superClass() == &QWidget::staticMetaObject) {
        auto* widget = static_cast<QWidget*>(object);
        if (widget->isWindow() && widget->windowType() == Qt::Window)
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("RiTableWidget"))
        return new TableViewAccessible(static_cast<RiTableWidget*>(object));
    return nullptr;
}

void RiAccessible::install()
{
    // The last factory in is asked first: once more after the widgets' own, which would
    // otherwise answer for the drawer's labels while they are being made.
    QAccessible::removeFactory(&RiAccessible::factory);
    QAccessible::installFactory(&RiAccessible::factory);
}

void RiAccessible::announce(QWidget* source, const QString& text)
{
    QWidget* window = source ? source->window() : nullptr;
    if (!window || text.trimmed().isEmpty())
        return;
    // Out of every layout and without a size: nothing of it is painted.
    auto* host = window->findChild<QWidget*>(QLatin1String(kAnnouncerHost), Qt::FindDirectChildrenOnly);
    if (!host) {
        host = new QWidget(window);
        host->setObjectName(QLatin1String(kAnnouncerHost));
        host->setGeometry(0, 0, 0, 0);
        host->setAttribute(Qt::WA_TransparentForMouseEvents);
        host->show();
    }
    // One alert for each source: a reader reads the name when the alert shows, which a
    // second source's words must not have replaced by then.
    const QVariant key = QVariant::fromValue(quintptr(source));
    QWidget* announcer = nullptr;
    for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->property(kAnnouncerSource) == key)
            announcer = w;
    }
    if (!announcer) {
        announcer = new QWidget(host);
        announcer->setProperty(kAnnouncerSource, key);
        announcer->setGeometry(0, 0, 0, 0);
    }
    announcer->setProperty(kAnnouncerText, text);
    host->setProperty(kAnnouncerLast, text);
    QAccessibleEvent renamed(announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    // Showing it anew is what a reader speaks.
    announcer->hide();
    announcer->show();
}

QString RiAccessible::lastAnnouncement(const QWidget* window)
{
    const QWidget* host
        = window ? window->findChild<QWidget*>(QLatin1String(kAnnouncerHost), Qt::FindDirectChildrenOnly) : nullptr;
    return host ? host->property(kAnnouncerLast).toString() : QString();
}

QWidget* RiAccessible::firstControl(QWidget* page)
{
    QWidget* window = page ? page->window() : nullptr;
    if (!window)
        return nullptr;
    // The chain from the window's start: what Tab reaches first of the page's controls.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && takesTab(w, window))
            return w;
    }
    return nullptr;
}

void RiAccessible::focusPage(QWidget* page, QWidget* title)
{
    QWidget* target = firstControl(page);
    if (!target)
        target = title;
    if (!target)
        return;
    // An item view without a current row makes its first row current when it gets the
    // focus, which would choose a row (a profile, a booking) the user never chose; an
    // explicit "no row" keeps it from that.
    auto* view = qobject_cast<QAbstractItemView*>(target);
    if (view && !view->currentIndex().isValid())
        view->setCurrentIndex(QModelIndex());
    target->setFocus(Qt::OtherFocusReason);
}

// Before anything can ask for the application's interface (it is cached once made).
Q_COREAPP_STARTUP_FUNCTION(installAtStart)
