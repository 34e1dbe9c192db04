#pragma once

#include "server/wire/frame.h"

// Status bytes of the time server's replies and the results of the client's exchanges.
// Positive server statuses are text catalog ids: the client shows the text of the entry
// the server chose, so most values below name the entry they stand for.
namespace wire {

constexpr int kStatusOk = 0;

// Results the client's exchanges produce themselves.
constexpr int kStatusEmptyReply = 1; // nothing to do (DMSB), an empty list, an unknown record type
constexpr int kStatusExchangeFailed = 2; // no reply (lock busy, sending failed) or a refused booking
constexpr int kStatusOffline = 4; // not logged in: "not available offline", nothing was sent
constexpr int kStatusNoData = 15; // a record request without a reply
constexpr int kPackingFailedStatus = 29; // the payload could not be packed or the reply unpacked
constexpr int kStatusPromptCancelled = 99; // the user cancelled a prompt of the list request
constexpr int kStatusReplyOverCapacity = -1; // the reply's body was longer than the capacity

// Statuses the server answers with.
constexpr int kStatusNotLoggedIn = 5; // also the socket error number of a time-out
constexpr int kStatusReplyLongerThanRequested = 7;
constexpr int kStatusUnknownCard = 16;
constexpr int kStatusWriteFailed = 25;
constexpr int kStatusNotImplemented = 26;
constexpr int kStatusUnknownRecordType = 27;
constexpr int kStatusBadData = 50;

// A status record reply whose text holds this code: the card is not known to the host.
constexpr char kUnknownCardMarker[] = "111";

// The booking object allocates its reply buffer the size of the booking reply's capacity.
constexpr int kBookingReplySize = kBookingReplyCapacity;

} // namespace wire
