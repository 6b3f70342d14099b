#include "library/SearchText.hpp"
#include "model/AppModel.hpp"

namespace quorvel {

TrackRows AppModel::visibleTracks() const {
    const Playlist* playlist = selectedPlaylist();
    if (playlist == nullptr) return {};
    if (search_.empty()) return TrackRows(playlist->tracks, playlistsVersion_);
    // A song matches when title + " " + artist contains the search text ignoring case per Unicode
    // character ("ЁЛКА" finds "ёлка"), both in composed form: titles come from file names, and names
    // made on some systems spell "ё" and "й" as a letter plus a combining mark, which a typed search
    // must still find. The search text is not trimmed: its spaces must match too.
    // The songs' folded texts are made once per change of the collections, not per keystroke.
    if (!searchTexts_ || searchTexts_->version != playlistsVersion_ ||
        searchTexts_->playlistID != playlist->id)
        searchTexts_ = SearchTexts{playlistsVersion_, playlist->id, TrackSearchIndex(playlist->tracks)};
    return TrackRows(playlist->tracks, searchTexts_->index.find(SearchText::folded(search_)),
                     playlistsVersion_);
}

}  // namespace quorvel
