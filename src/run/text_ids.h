// Numbers of the installer's resource strings.
#pragma once

#include "platform/win16.h"

// Section keywords (also the names the section errors show).
constexpr UINT IDS_QUIT = 500;
constexpr UINT IDS_DOS = 502;
constexpr UINT IDS_MERGE = 503;
constexpr UINT IDS_GET_DATA = 504;
constexpr UINT IDS_MESSAGE = 509;
constexpr UINT IDS_INFORM = 510;
constexpr UINT IDS_EXIT = 511;
constexpr UINT IDS_VERIFY = 513;
constexpr UINT IDS_OPTIONS = 514;
constexpr UINT IDS_ASK = 515;
constexpr UINT IDS_LANG_OPTS = 525;
constexpr UINT IDS_PROGMAN_GROUPS = 537;
constexpr UINT IDS_GOTO = 548;

// Built-in variable names.
constexpr UINT IDS_WINDIR = 518;
constexpr UINT IDS_DISKDRIVE = 519;

// Start-up.
constexpr UINT IDS_INF_NOT_FOUND = 531;
constexpr UINT IDS_NO_MEMORY = 532;
constexpr UINT IDS_SCRIPT_NAME = 542;

// Errors, questions and captions.
constexpr UINT IDS_EXIT_INSTALL = 539;
constexpr UINT IDS_LABEL_MISSING = 544;
constexpr UINT IDS_MSG_BAD_PARAMETERS = 545;
constexpr UINT IDS_MSG_SECTION_ERROR = 546;
constexpr UINT IDS_VARIABLE_UNDEFINED = 547;
constexpr UINT IDS_CONFIRM_QUIT = 560;
constexpr UINT IDS_WELCOME = 564;
constexpr UINT IDS_WARNING = 600;

// Keywords and texts of the file commands and INI merging.
constexpr UINT IDS_ERASE = 505;
constexpr UINT IDS_ADD = 506;
constexpr UINT IDS_COPY = 507;
constexpr UINT IDS_DEL = 508;
constexpr UINT IDS_MD = 512;
constexpr UINT IDS_CD = 516;
constexpr UINT IDS_UNARC = 517;
constexpr UINT IDS_UNARCING_FROM = 523;
constexpr UINT IDS_COPYING_TO = 534;
constexpr UINT IDS_COPYING_FILE = 535;
constexpr UINT IDS_BUILDING_GROUPS = 538;
constexpr UINT IDS_UNARC_ERROR = 562;

// The option dialog's figures and keyword.
constexpr UINT IDS_REQUIRED_SPACE = 526;
constexpr UINT IDS_SELECT_ALL = 549;
constexpr UINT IDS_BYTES = 563;
constexpr UINT IDS_AVAILABLE_SPACE = 565;
