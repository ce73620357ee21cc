#pragma once

class QLineEdit;

// The client's one-line input on a dark ground: white text, a thin outline that lights up
// in the accent colour with the focus, a dimmed text when read-only.
void styleTextField(QLineEdit* input);
