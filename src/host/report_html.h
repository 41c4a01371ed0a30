// The HTML form of `infsetup report`: one page that holds everything it
// shows (pictures as data: URIs, its own style sheet, no script), so that
// it can be kept, mailed and opened offline.
#pragma once

#include <string>

#include "host/report_model.h"

// Text made safe inside an element or a quoted attribute: markup
// characters as entities, control bytes as \xNN.
std::string HtmlEscape(const std::string& text);
// Bytes as base64, for data: URIs.
std::string Base64(const std::string& bytes);
// The length of the PNG picture `data` begins with, up to and with its
// IEND chunk, every chunk checked (its length, type and CRC, IHDR first);
// 0 when it does not begin with a whole PNG.
size_t PngLength(const std::string& data);
// The whole page; `title` names the transcript.
std::string ReportHtml(const RunReport& report, const std::string& title);
