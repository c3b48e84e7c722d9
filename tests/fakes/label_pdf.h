// fakes/label_pdf.h
//
// The label and protocol documents the carrier stand-ins serve: a real,
// one-page PDF (A6, 298 x 420 pt) written by hand, with one line of text, so
// that a saved label can be checked by pdfinfo and pdftotext.
#pragma once

#include <string>
#include <string_view>

namespace kx::fakes {

// `text` is shown with characters outside [A-Za-z0-9 -_.:/] as '?', so it
// can never break the content stream.
std::string label_pdf(std::string_view text);

}  // namespace kx::fakes
