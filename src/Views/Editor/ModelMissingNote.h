#pragma once
#include <QLabel>

// The caption that a tool's model is missing ("restore.faceModelMissing",
// "restore.denoiseUnavailable", …), hidden until its panel shows it: the key's
// text with the folder model files are copied into (modelsFolderForPeople) as a
// link that opens it (in the link colour of the label's palette, so of its
// appearance; set again when the palette changes), wrapped, in the caption font.
// The panel colours it muted. Main thread only.
namespace quill {

QLabel* modelMissingNote(const char* key, QWidget* parent);

}  // namespace quill
