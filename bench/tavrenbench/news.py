# SPDX-License-Identifier: GPL-2.0-only
"""A long news file in RTF, as the news editor writes it, and the same content
as HTML: headings, styled runs, colours, two fonts, accented and typographic
characters and links."""

import html

FONTS = [("Arial", r"\fswiss"), ("Georgia", r"\froman")]
COLOURS = [(0, 0, 0), (128, 32, 16), (0, 0, 255), (90, 90, 90)]
WORDS = ("the harvest moon rises over Tavren and the guilds of the northern marches prepare their caravans "
         "for the long road while traders count coins and healers gather herbs before the first frost").split()
# Characters beyond ASCII, with their RTF spelling.
SPECIAL = [("\u2019", r"\rquote "), ("\u2013", r"\endash "), ("\u00e9", r"\'e9"), ("\u20ac", r"\u8364?"),
           ("\u201c", r"\ldblquote "), ("\u201d", r"\rdblquote ")]


def _rtf_text(text):
    out = []
    for c in text:
        if c in "\\{}":
            out.append("\\" + c)
        else:
            out.append(next((r for s, r in SPECIAL if s == c), c))
    return "".join(out)


class Run:
    def __init__(self, text, bold=False, italic=False, underline=False, colour=0, size=20, font=0, link=None):
        self.text, self.bold, self.italic, self.underline = text, bold, italic, underline
        self.colour, self.size, self.font, self.link = colour, size, font, link

    def rtf(self):
        codes = f"\\f{self.font}\\fs{self.size}\\cf{self.colour}"
        codes += ("\\b" if self.bold else "") + ("\\i" if self.italic else "") + ("\\ul" if self.underline else "")
        body = "{" + codes + " " + _rtf_text(self.text) + "}"
        if self.link:
            return f'{{\\field{{\\*\\fldinst{{HYPERLINK "{self.link}"}}}}{{\\fldrslt{body}}}}}'
        return body

    def html(self):
        style = [f"font-family:'{FONTS[self.font][0]}'", f"font-size:{self.size / 2:g}pt"]
        if self.colour:
            style.append("color:#%02x%02x%02x" % COLOURS[self.colour])
        if self.bold:
            style.append("font-weight:700")
        if self.italic:
            style.append("font-style:italic")
        if self.underline:
            style.append("text-decoration:underline")
        body = f'<span style="{";".join(style)}">{html.escape(self.text, quote=False)}</span>'
        if self.link:
            return f'<a href="{html.escape(self.link)}">{body}</a>'
        return body


class Paragraph:
    def __init__(self, runs, centre=False, space_after=120):
        self.runs, self.centre, self.space_after = runs, centre, space_after

    def rtf(self):
        return ("\\pard" + ("\\qc" if self.centre else "") + f"\\sa{self.space_after} "
                + "".join(r.rtf() for r in self.runs) + "\\par\n")

    def html(self):
        align = ' align="center"' if self.centre else ""
        return (f'<p{align} style="margin-top:0pt; margin-bottom:{self.space_after / 20:g}pt">'
                + "".join(r.html() for r in self.runs) + "</p>\n")


def _sentence(rng, words):
    text = " ".join(rng.choice(WORDS) for _ in range(words))
    if rng.random() < 0.3:
        text += rng.choice(SPECIAL)[0] + " " + rng.choice(WORDS)
    return text[0].upper() + text[1:] + ". "


def _article(rng, number):
    yield Paragraph([Run(f"Release {10400 + number} \u2013 news of the week", bold=True, size=28, font=1,
                         colour=1)], centre=True)
    for _ in range(rng.randint(2, 4)):
        runs = []
        for _ in range(rng.randint(3, 7)):
            kind = rng.random()
            text = _sentence(rng, rng.randint(6, 16))
            if kind < 0.1:
                runs.append(Run(text, link=f"https://www.tavren.example/news/{number}", underline=True, colour=2))
            elif kind < 0.3:
                runs.append(Run(text, bold=True))
            elif kind < 0.45:
                runs.append(Run(text, italic=True, colour=3))
            else:
                runs.append(Run(text))
        yield Paragraph(runs)


def write(rtf_path, html_path, size, rng):
    fonts = "".join(f"{{\\f{n}{family}\\fcharset0 {name};}}" for n, (name, family) in enumerate(FONTS))
    colours = "".join(f"\\red{r}\\green{g}\\blue{b};" for r, g, b in COLOURS)
    rtf = [f"{{\\rtf1\\ansi\\ansicpg1252\\deff0{{\\fonttbl{fonts}}}\n{{\\colortbl{colours}}}\n\\viewkind4\\uc1\n"]
    page = ["<html><body>\n"]
    length = len(rtf[0])
    number = 0
    while length < size:
        for paragraph in _article(rng, number):
            text = paragraph.rtf()
            rtf.append(text)
            page.append(paragraph.html())
            length += len(text)
        number += 1
    rtf.append("}\n")
    page.append("</body></html>\n")
    rtf_path.write_text("".join(rtf), encoding="cp1252")
    html_path.write_text("".join(page), encoding="utf-8")
