#pragma once

// Navigation request ids: the event type a page, the drawer or a home screen button
// posts to the main window, and the value of the "actionID" property of drawer items
// and navigation buttons.
enum ActionId : int
{
    ACTION_UPDATE = 1004,
    ACTION_MESSAGES = 1007,
    ACTION_CLOSE_MENU = 1009,
    ACTION_BACK = 1031,
    ACTION_PROFILES = 1032,
    ACTION_SERVER_SETTINGS = 1033,
    ACTION_HOME = 1034,
    ACTION_ATTENDEES = 1035,
    ACTION_VIDEO = 1036,
    ACTION_CORRECTION = 1037,
    ACTION_INFO = 1038,
    ACTION_HELP = 1039,
    ACTION_OFFLINE_BOOKINGS = 1040,
    ACTION_SETTINGS = 1041,
    ACTION_BUSINESS_CARD = 1042,
    ACTION_BARCODE = 1043,
};

// Stack indexes of the main window's pages, in the order it adds them, each named after
// its page class (PAGE_ANWESENDE_TABLE is the AnwesendeTablePage).
enum PageIndex : int
{
    PAGE_HOME = 0,
    PAGE_PROFILE = 1,
    PAGE_EINSTELLUNGEN_FREE = 2,
    PAGE_EINSTELLUNGEN_SMALL = 3,
    PAGE_EINSTELLUNGEN_ENTERPRISE = 4,
    PAGE_ANWESENDE_TABLE = 5,
    PAGE_VIDEO = 6,
    PAGE_BUCHUNG_KORREKTUR = 7,
    PAGE_BUCHUNG_OFFLINE = 8,
    PAGE_INFO = 9,
    PAGE_EINSTELLUNGEN_SYSTEM = 10,
    PAGE_QRCODE = 11,
    PAGE_BARCODE = 12,
    PAGE_COUNT // the number of pages
};
