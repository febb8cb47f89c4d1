// The texts of the viewer: the HTML document that the browser control loads, built from a text in
// the ANSI code page that may be HTML or plain, and the plain text made back from it when no
// browser can show it. Plain functions over texts; they need no Windows.
//
// Every function writes within the buffer it is given: an output that does not fit is cut after
// its last whole piece (a character, or a mark such as "&nbsp;") and terminated.
#pragma once
#include <cstddef>
#include <cstdint>

// The buffer in which a text of this length becomes a document: six bytes per text byte (the
// longest mark, "&nbsp;", stands for one byte) and room for the fixed pieces. 0 when the size
// does not fit in a size_t.
size_t HtmlBufferSize(size_t textLength);

// True when somewhere a "</" is followed by a '>' within the 18 bytes after it.
bool LooksLikeHtml(const char* text);

// Turns a plain text, in place, into HTML behind the style prefix: a run of k >= 2 line breaks
// becomes k - 1 "<br>" marks, the second and later spaces of a run become "&nbsp;". capacity is the
// size of the text's buffer. Without memory for the work copy the text stays as it was.
void TextToHtml(char* text, size_t capacity);

// The plain text of a text: tags dropped ("</p>" and "<br>" leave line breaks, a style block goes
// whole), runs of spaces kept as one; in HTML also line breaks folded into spaces and entities
// dropped. A new string for MemFree; NULL without memory.
char* HtmlToText(const char* text);

// What the text control shows when no browser can: the text as the browser would have got it,
// turned back into plain text. A new string for MemFree; NULL without memory.
char* FallbackText(const char* text);

// Documents go out in UTF-8, except on the Windows 9x family before build 1998, whose browser
// takes them in the ANSI code page. The build number is the system's; its low 16 bits count.
bool DocumentUsesUtf8(uint32_t platformId, uint32_t buildNumber);

// Builds the document for the text in buffer (capacity bytes, at least HtmlBufferSize of the
// text's length to hold it whole); everything after the document is zero. In UTF-8 it carries a
// byte-order mark and a charset declaration. wideScratch holds capacity wide characters for the
// conversion; when it is missing or the conversion fails, the text stays in the ANSI code page
// and the declaration is spoiled ("_tf-8"), so the browser reads it in the system's code page.
void BuildHtmlDocument(const char* text, char* buffer, size_t capacity, bool utf8, wchar_t* wideScratch);
