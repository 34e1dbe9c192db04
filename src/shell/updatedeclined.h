#pragma once

// Program-wide: the user declined an update in this run. Set by either update question;
// while it is set, the main window no longer offers updates on its own.
bool isUpdateDeclined();
void setUpdateDeclined(bool declined);
