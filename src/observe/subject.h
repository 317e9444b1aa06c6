// The subject of an application observation and the meeting-word test of window titles.
#pragma once

#include <string>
#include <string_view>

namespace observe {

// "<id>" without a meeting, "<id>|meeting" in one.
std::string app_subject(std::string_view id, bool meeting);

// Whether the title, lower-cased, holds one of the meeting words as a whole word (a maximal run
// of Unicode letters and numbers): "Standup Call" does, "Callback" does not.
bool has_meeting_word(std::string_view title);

}  // namespace observe
