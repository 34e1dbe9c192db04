#pragma once

#include "shell/appframe.h"
#include "support/testplatform.h"
#include "ui/actionid.h"

#include <QPushButton>
#include <QString>
#include <QtTest>

namespace rt750test {

// The main window alone, without a server, for one page of its stack.
template <typename Page>
class PageWindow
{
public:
    PageWindow(int index, const QString& title)
        : m_index(index)
        , m_title(title)
    { }

    TestPlatform platform;
    AppFrame frame{&platform};

    Page* page() const { return qobject_cast<Page*>(frame.page(m_index)); }
    bool showPage()
    {
        frame.switchToPage(m_index, m_title);
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }

    // Escape, on the page or on the window, leaves the page shown; the Cancel button
    // named leads home. Fails the running test otherwise.
    void checkEscapeStaysCancelGoesHome(const QString& cancelName)
    {
        QVERIFY(showPage());
        QTest::keyClick(page(), Qt::Key_Escape);
        QTest::keyClick(&frame, Qt::Key_Escape);
        QCoreApplication::processEvents(); // a back request would be posted: it is handled here
        QCOMPARE(frame.currentPageIndex(), m_index);

        auto* cancel = page()->template findChild<QPushButton*>(cancelName);
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(frame.currentPageIndex(), int(PAGE_HOME));
    }

private:
    int m_index;
    QString m_title;
};

} // namespace rt750test
