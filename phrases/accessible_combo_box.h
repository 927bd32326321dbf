#pragma once
// Screen readers on this desktop take a drop-down list's current item for
// its name, so a list named by a hidden caption would be read as "主诉短语"
// with no word of what it chooses.  Installed once, this makes every drop-down
// list named by a caption report its caption as name and its current item as value.
namespace phrase_manager {

void install_named_combo_box_accessibility();

}  // namespace phrase_manager
