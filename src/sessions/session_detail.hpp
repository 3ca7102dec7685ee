// A session's detail (the reply of session_load) serialized as JSON text:
// made once per reading of a session, and, when the session grew, extended
// by writing only the events the new bytes added. The text is the same, byte
// for byte, as serializing the whole detail value again: {summary, events,
// artifacts, images}, `images` empty (the pictures are collected for each
// load), the note of the events left out at its place among the events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/shot.hpp"
#include "sessions/readers/model.hpp"
#include "util/json.hpp"
#include "util/owned_shared.hpp"

namespace zelto {

// The note that stands in the detail's events where a session too large to
// hold dropped events (ParsedSession's `dropped`): "N events left out here".
// It is one event of kind note, which no count of the summary counts; the
// summary's counts include the dropped events themselves.
SessionEvent left_out_note(std::uint64_t events);

// The detail serialized, `images` empty, and where its events stand. The
// text is owned here and lent to the page's replies (text.share()).
struct WrittenDetail {
  OwnedShared<std::string> text;
  std::size_t events_begin = 0;  // the first byte of the first event
  // The session's lasting events (those a reading that goes on keeps as
  // they are, see LinesResult::lasting_events): how many were written, and
  // the end of their text (events_begin when there are none). An extension
  // keeps them as written.
  std::size_t lasting = 0;
  std::size_t lasting_end = 0;
};

// Writes the detail of `s`, whose first `lasting_events` events are lasting.
WrittenDetail write_session_detail(const ParsedSession& s, std::size_t lasting_events);

// The detail of `s`, a session that grew from the one `old` was written
// from and whose first old.lasting events are the same: those stay as
// written and only the events after them are written, with the summary and
// the artifacts written anew. The old text is reused in place when nothing
// else holds it. `lasting_events` as above, for `s`.
WrittenDetail extend_session_detail(WrittenDetail old, const ParsedSession& s, std::size_t lasting_events);

// The detail text with the pictures in its `images` (the same text when
// there are none).
std::shared_ptr<const std::string> detail_with_pictures(std::shared_ptr<const std::string> detail,
                                                        const std::vector<Shot>& shots);

}  // namespace zelto
