#pragma once

#include "ui/abstractpage.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class RiColoredButton;

// Program version, device identity, display and build facts. The text
// is rebuilt on every show so that the display values are current.
class InfoPage : public AbstractPage
{
    Q_OBJECT

public:
    explicit InfoPage(AppContext& context);
    ~InfoPage() override;

    void fillText();
    QString text() const;

public slots:
    void abbruchButtonClicked();

protected:
    // Escape does not go back here (the back button does); the widget handling still runs.
    bool event(QEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_textLabel = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    RiColoredButton* m_backButton = nullptr;
};
