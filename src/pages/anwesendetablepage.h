#pragma once

#include "ui/abstractpage.h"

#include <QList>
#include <QString>
#include <QStringList>

class DMSL;
class QCompleter;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class QVBoxLayout;
class RiCardView;
class RiIconEdit;
class RiPlatform;
class RiTableWidget;

// A list reply of the server (typically who is present) as a table or as
// one card per row, with a search over either view and a call offer for phone numbers.
class AnwesendeTablePage : public AbstractPage
{
    Q_OBJECT

public:
    enum View
    {
        TableView = 0,
        CardView = 1
    };

    explicit AnwesendeTablePage(AppContext& context);
    ~AnwesendeTablePage() override;

    // The caller holds the list family's mutex.
    void fill(DMSL* dmsl);
    // The list family's last reply (the list request that led here), under its lock.
    void fillFromLastReply();
    // Rows may be shorter or longer than the headers: missing cells are empty, extra ones
    // are not shown.
    void fill(const QString& title, const QStringList& headers, const QList<QStringList>& rows);

    // -1 goes home, 0 table, 1 cards.
    void setView(int view);
    int view() const { return m_view; }
    void search(const QString& text);

    RiTableWidget* table() const { return m_table; }
    // Builds the cards of the current reply if the card view has not needed them yet.
    const QList<RiCardView*>& cards();
    int builtCardCount() const { return m_cards.size(); }
    RiIconEdit* searchField() const { return m_searchField; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QToolBar* navigationBar() const { return m_navigationBar; }
    QCompleter* completer() const { return m_completer; }
    const QList<QTableWidgetItem*>& hits() const { return m_hits; }
    // The reply had no row to show; the page says so instead of showing a view.
    bool isEmpty() const;
    QLabel* emptyLabel() const { return m_emptyLabel; }

    static constexpr int phoneActionId = 2001;
    // Index of the empty-reply notice in the view stack, after the two views.
    static constexpr int kEmptyIndex = 2;

public slots:
    void onClicked(QObject* o);
    void onCellClicked(int row, int column);
    void onPageBarToolButtonClicked(bool checked);
    void onSearchTextIconClicked();
    void onSearchTextChanged(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RiPlatform* platform() const;
    bool isDark() const;
    void colourRowsByStatus();
    void showCurrentView();
    // count < 0: all that are missing.
    void buildCards(int count);
    void showCards(const QString& text);
    void loadIcons();
    void addNavigationButton(const QString& text, const QString& iconName, const QString& toolTip, int actionId);
    static bool cardContains(const RiCardView* card, const QString& text);

    int m_view = TableView;
    QStringList m_completionWords;
    QCompleter* m_completer = nullptr;
    QString m_lastSearch;
    bool m_found = false;
    QList<QTableWidgetItem*> m_hits;
    int m_hitIndex = 0;
    // The first column headed "Type" or "Status", -1 for none.
    int m_statusColumn = -1;
    // The first column headed "Phone", -1 for none.
    int m_phoneColumn = -1;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_emptyLabel = nullptr;
    RiIconEdit* m_searchField = nullptr;
    QStackedLayout* m_viewStack = nullptr;
    RiTableWidget* m_table = nullptr;
    QScrollArea* m_cardArea = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QFrame* m_filler = nullptr;
    QList<RiCardView*> m_cards;
    bool m_cardsBuilt = false;
    QString m_cardFilter;
    QTimer* m_cardTimer = nullptr;
    QStringList m_headers;
    QList<QStringList> m_rows;
    QToolBar* m_navigationBar = nullptr;
};
