#pragma once

#include "server/wire/records.h"
#include "widgets/rikeypress.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppContext;
class QGridLayout;
class QKeyEvent;
class QPushButton;
class QTimer;
class RiAnimStackedLayout;
class RiLabel;

// The area of server-defined buttons: one page per button-list record, up to 19
// buttons a page, each starting a booking, a request, a video, a link or a message.
class HomescreenApps : public QWidget
{
    Q_OBJECT

public:
    HomescreenApps(AppContext& context, QWidget* homePage);
    ~HomescreenApps() override;

    // Rebuilds the pages and the navigation bar from a copy of the records.
    void setButtons(const RecordList& lists);
    void showPage(int index);
    // The stored lists of the current profile's server.
    void reloadStoredButtons();

    bool isLocked() const { return m_locked; }
    // True while a button's action runs; presses meanwhile are ignored.
    bool isActionRunning() const { return m_actionRunning; }

    struct Press
    {
        bool ran = false; // false: ignored, another action still ran
        int result = 0; // a booking's: 0 accepted (or cancelled at the clock question), else queued
        QString text; // the booking's reply or error text
    };
    // A button's action exactly as a press on it runs it (a booking: clock check, offline
    // queue, then a fresh status record), under the same guard against a second press.
    // The tray and the reminder book through it.
    Press runButtonAction(const QString& caption, char letter, const QString& parameters);

    int pageCount() const { return m_pages.size(); }
    int currentPage() const; // -1 while the empty-state label shows
    // Builds the page's buttons first when they are not built yet.
    QList<QPushButton*> buttonsOfPage(int index);
    RiLabel* emptyLabel() const { return m_emptyLabel; }
    // The server's entry a button was built from (a default one for other widgets).
    wire::ButtonEntry entryOf(const QPushButton* button) const;

    // Alt+1 ... Alt+9: clicks button index (0-based) of the shown page, as a mouse would.
    void pressButton(int index);

    // Escape or Back released: asks whether to end the program, when the press came here
    // too. True when the key was one of them.
    bool handleKeyRelease(QKeyEvent* event);
    // Key presses and activation changes the area did not see through its filter.
    void seeKeyEvent(QEvent* event) { m_keys.see(event); }

public slots:
    void onButtonClick();
    void onEmptyAppsClicked();
    void onSercomLoginGesperrt();
    void onSercomLoginErfolgreich();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int runAction(char letter, const QString& parameters, QString& error);
    static int missing(char letter, const char* what);
    // The request family a button's exchange goes to.
    enum class Family
    {
        None,
        List,
        Text,
        Switch,
    };
    int runExchange(char letter, Family family, bool read, int then, const QString& parameters, QString& error);
    int runLink(char letter, const QString& parameters, QString& error);
    int runVideo(char letter, const QString& parameters, QString& error);
    int runBooking(char letter, const QString& parameters, QString& error);
    void openLink(const QString& parameters);
    void askToQuit();
    void releasePages();
    void releaseRetired();
    void buildPage(int index);
    void buildNextPage();
    void rebuildNavigationBar(const RecordList& lists);
    void updateButtonHeights();
    void setButtonHeights(const QList<QPushButton*>& buttons);
    bool isDrawerOpen() const;
    void updateTabOrder();
    void switchToFirst();
    bool showsRecords(const RecordList& lists) const;
    void onButtonPressed();

    AppContext& m_context;
    QWidget* m_homePage;
    bool m_locked = false;
    bool m_actionRunning = false;
    bool m_quitQuestionOpen = false;
    RiKeyPress m_keys;
    // The button under the last press, and the layout it was pressed in: a click counts
    // only when its release came before any page switch or rebuild.
    QPointer<QPushButton> m_pressedButton;
    int m_pressedLayout = -1;
    int m_layout = 0;
    RiLabel* m_emptyLabel = nullptr;
    RiAnimStackedLayout* m_stack = nullptr;
    QList<QWidget*> m_pages;
    QList<QGridLayout*> m_grids;
    QList<QList<QPushButton*>> m_buttons;
    // What each built button does; the "ksa", "kparm", "kaktion" and "kfnr" properties
    // show the same to style sheets and tests.
    QHash<const QPushButton*, wire::ButtonEntry> m_entries;
    // The records of the pages; a page gets its buttons when it is first shown or
    // asked for, the others one per event loop turn after the rebuild.
    QList<QByteArray> m_records;
    QList<bool> m_built;
    QTimer* m_buildTimer = nullptr;
    // A grid of buttons has been current in this run: the first one comes without growing.
    bool m_gridShown = false;
    // Pages replaced while an action ran; released once it has returned, so that the
    // pressed button outlives its own click handler.
    QList<QPointer<QWidget>> m_retired;
};
