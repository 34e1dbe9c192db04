#pragma once

#include "shell/abstractpage.h"

#include <QString>

class QLabel;

// Holds a page's place in the main window's stack until the page itself exists: it shows
// the page's title, and Escape goes back like on every work page.
class StandInPage : public AbstractPage
{
    Q_OBJECT

public:
    StandInPage(QWidget* mainWindow, const QString& title);
    ~StandInPage() override;

    QString title() const { return m_title; }

private:
    QString m_title;
    QLabel* m_titleLabel;
};
