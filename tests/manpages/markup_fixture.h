/*
 * markup_fixture.h - a header whose comments hold what roff would read as markup
 *
 * A line of a comment may start with what roff takes for a request, once
 * the words are joined or kept as they are:
 * .text and .rodata begin this paragraph's second line, 'quoted' words the
 * next, and a backslash sequence like \n or \fB stands in the text.
 *     .ascii "1000\n"
 *     'x' \\ \e
 */
#ifndef MARKUP_FIXTURE_H
#define MARKUP_FIXTURE_H

#ifndef MARKUP_FIXTURE_API
#define MARKUP_FIXTURE_API
#endif

/* ======================================================================
 * .data: a banner that starts with a dot. And a second sentence.
 * ====================================================================== */

/* .bss first, then "\t": returns 0 for text that is not "-". */
MARKUP_FIXTURE_API int markupFixtureCall(const char *text, const char *escapes /* "\\" */);

#endif
