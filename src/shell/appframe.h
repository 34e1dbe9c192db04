#pragma once

#include "platform/riplatform.h"
#include "server/wire/records.h"
#include "ui/appcontext.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AbstractPage;
class AnwesendeTablePage;
class Buchung;
class BuchungKorrekturPage;
class BuchungOfflinePage;
class DMSB;
class DMSH;
class DMSL;
class DMSM;
class HomescreenApps;
class HomescreenPage;
class MenuBar;
class ProfileData;
class ProfilePage;
class QRCodePage;
class QStackedLayout;
class QTimer;
class QVBoxLayout;
class RiBusyIndicator;
class Sercom;
class VideoPage;

// The program's only top-level window and the switchboard of the user interface: it
// owns the top bar, the page stack and the busy indicator, holds the shared objects
// start-up creates, and dispatches every application event in its event filter.
class AppFrame : public QWidget, public AppContext
{
    Q_OBJECT

public:
    explicit AppFrame(RiPlatform* platform, QWidget* parent = nullptr);
    ~AppFrame() override;

    void setSercom(Sercom* sercom);
    void setBuchung(Buchung* buchung);
    void setDMSB(DMSB* dmsb);
    void setDMSH(DMSH* dmsh);
    void setDMSL(DMSL* dmsl);
    void setDMSM(DMSM* dmsm);
    void connectServerSignals();

    QWidget* window() const override { return const_cast<AppFrame*>(this); }
    RiPlatform* platform() const override { return m_platform; }
    Sercom* sercom() const override { return m_sercom; }
    Buchung* buchung() const override { return m_buchung; }
    DMSB* dmsb() const { return m_dmsb; }
    DMSH* dmsh() const override { return m_dmsh; }
    DMSL* dmsl() const override { return m_dmsl; }
    DMSM* dmsm() const override { return m_dmsm; }
    ProfileData* profileData() const override { return m_profileData; }
    QWidget* profilePage() const;
    VideoPage* videoPage() const override { return m_videoPage; }
    HomescreenApps* homeApps() const override;
    QWidget* menuButton() const override;
    bool isDrawerOpen() const override;
    MenuBar* menuBar() const { return m_menuBar; }
    HomescreenPage* homePage() const { return m_homePage; }

    void showBusy() override;
    void hideBusy() override;

    void goHome();
    void updateApps(const RecordList& lists);
    void showBusinessCard();
    void switchToPage(int index, const QString& title);
    // Shows the page with its own title.
    void showPage(PageIndex index);
    void loginToCurrentProfile() override;

    // The page at a stack index (null outside the stack).
    QWidget* page(int index) const;
    int currentPageIndex() const;
    RiBusyIndicator* busyIndicator() const { return m_busy; }

public slots:
    void onBackgroundTimer();

signals:
    // Once a run, when the start has settled (see onSettled): for work the first frames
    // do not need.
    void startSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onKeyPress(QEvent* event);
    bool onKeyRelease(QEvent* event);
    void onMove(QEvent* event);
    void onResize(QEvent* event);
    void onShow();
    void onSettled();
    void onError(QEvent* event);
    void onLoginSucceeded();
    void onUpdateRequested();
    void onUpdateAvailable();
    void onMessages();
    void onStatusRecord(QEvent* event);
    void onButtonLists(QEvent* event);
    void onBack();
    void onProfiles();
    void onServerSettings();
    void onAttendees();
    void onCorrection();
    void onHelp();
    void onTransferState(QEvent* event);
    void onDownloadStarted(QEvent* event);
    void onDownloadProgress(QEvent* event);
    void onDownloadFinished(QEvent* event);
    void onServerStatusMessage(QEvent* event);

    void offerOfflineQueue();
    void closeDrawer();

    // Deleted before the window at shutdown.
    QPointer<RiPlatform> m_platform;
    Sercom* m_sercom = nullptr;
    Buchung* m_buchung = nullptr;
    DMSB* m_dmsb = nullptr;
    DMSH* m_dmsh = nullptr;
    DMSL* m_dmsl = nullptr;
    DMSM* m_dmsm = nullptr;
    ProfileData* m_profileData = nullptr;

    QVBoxLayout* m_mainLayout = nullptr;
    QStackedLayout* m_stack = nullptr;
    QTimer* m_backgroundTimer = nullptr;
    QTimer* m_settleTimer = nullptr;
    bool m_shownOnce = false;
    bool m_settled = false;
    bool m_updateCheckDue = false;
    MenuBar* m_menuBar = nullptr;
    RiBusyIndicator* m_busy = nullptr;
    HomescreenPage* m_homePage = nullptr;
    ProfilePage* m_profilePage = nullptr;
    AnwesendeTablePage* m_anwesendeTablePage = nullptr;
    VideoPage* m_videoPage = nullptr;
    BuchungKorrekturPage* m_buchungKorrekturPage = nullptr;
    BuchungOfflinePage* m_buchungOfflinePage = nullptr;
    QRCodePage* m_qrCodePage = nullptr;
    // Pages the first frame does not need, built when first asked for; until then an
    // empty widget holds their place in the stack.
    mutable std::function<AbstractPage*()> m_pageMakers[PAGE_COUNT];

    // The identity the pending login was posted with; a changed one after the identity
    // dialog logs in again.
    QString m_loginIdentity;
    // The home screen's title from the latest status record ("Overview" and the name).
    // Empty before the first record.
    QString m_homeTitle;
    bool m_identityDialogOpen = false;
    bool m_identityAsked = false;
    bool m_loginDeferred = false;
    bool m_offlineQuestionOpen = false;
    bool m_updateQuestionOpen = false;
};
