// The report page's style sheet, from the product's palette and fonts. The
// dark scheme is the product's own; the light one turns it round (its ink on
// its lightest ground); print is light, on A4 in landscape.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "quorcore/theme.h"
#include "tools/dns_propagation/report/page.h"
#include "tools/dns_propagation/report/palette.h"

namespace dns_propagation::report {
namespace {

namespace theme = quorcore::theme;

// A family list: the product's face, its stand-ins, then the system's own.
template <std::size_t N>
std::string families(std::string_view first, const std::array<std::string_view, N>& stand_ins,
                     std::string_view system) {
  std::string out = "\"" + std::string(first) + "\"";
  for (const std::string_view face : stand_ins) out += ", \"" + std::string(face) + "\"";
  return out + ", " + std::string(system);
}

// The unit is joined straight to the number, since CSS takes a space between them as an error and
// drops the declaration.
std::string pt(const theme::Font& font) {
  return std::to_string(font.points) + "pt";
}

// Copies the view into a string so that the colours can be joined with + to the literals around
// them.
std::string s(std::string_view text) {
  return std::string(text);
}

// Gives bare declarations without a selector, so a caller has to put them inside a rule. They are
// used twice, for the default :root and again for print.
std::string light_scheme() {
  return "  --ground: " + s(theme::INK) + "; --card: #FFFFFF; --ink: " + s(theme::GROUND) +
         "; --ink-2: " + s(theme::LINE) + "; --ink-3: " + s(theme::INK_3) +
         "; --line: " + s(theme::INK_2) + "; --link: " + s(theme::BLUE) + ";\n";
}

// Has to set the same variables as light_scheme: its rule is laid over the light one, so a
// variable left out here would keep its light value on a dark page.
std::string dark_scheme() {
  return "  --ground: " + s(theme::GROUND) + "; --card: " + s(theme::CARD) +
         "; --ink: " + s(theme::INK) + "; --ink-2: " + s(theme::INK_2) +
         "; --ink-3: " + s(theme::INK_3) + "; --line: " + s(theme::LINE) +
         "; --link: " + s(theme::CYAN) + ";\n";
}

}  // namespace

// The sheet is joined in cascade order. Where two selectors weigh the same the later one wins, so
// the print block has to stay last to override the screen sizes.
std::string page_style() {
  const std::string sans = families(theme::SANS, theme::SANS_STAND_INS, "system-ui, sans-serif");
  const std::string mono =
      families(theme::MONOSPACE, theme::MONO_STAND_INS, "ui-monospace, monospace");
  std::string css;
  // Light is the base, so it also serves a reader whose system states no preference.
  css += ":root {\n  color-scheme: light dark;\n" + light_scheme() + "}\n";
  // This :root weighs the same as the one above and wins only by coming after it.
  css += "@media (prefers-color-scheme: dark) {\n:root {\n" + dark_scheme() + "}\n}\n";
  css += "html { background: var(--ground); color: var(--ink); }\n";
  // In the font shorthand the size has to come before the families, or the whole declaration is
  // dropped.
  css += "body { font: " + pt(theme::FONT) + " " + sans +
         "; margin: 0 auto; padding: 16px 24px 24px; max-width: 1040px; }\n";
  css += "h1 { font-size: " + pt(theme::FONT_H) + "; font-weight: bold; margin: 0 0 4px; }\n";
  css += "h2 { font-size: " + pt(theme::FONT_H) + "; margin: 24px 0 4px; }\n";
  css +=
      ".mono, .answer, .error { font-family: " + mono + "; font-size: " + pt(theme::MONO) + "; }\n";
  // Element plus class outweighs the plain .mono rule, here and in the print block, so monospace
  // text in a heading keeps the heading's size.
  css += "h1 .mono, h2 .mono { font-size: inherit; }\n";
  css += ".sub, .hint, footer { font-size: " + pt(theme::FONT_SUB) + "; color: var(--ink-3); }\n";
  css += "a { color: var(--link); }\n";
  css +=
      ".verdict { font-weight: bold; margin: 12px 0 4px; padding: 4px 10px; border-left: "
      "4px solid var(--ink-3); background: var(--card); }\n";
  // Changes only the colour of the bar at the left; its width and style come from .verdict.
  css += ".verdict.good { border-left-color: " + s(CURRENT_COLOUR) + "; }\n";
  css += ".verdict.stale { border-left-color: " + s(theme::WARN) + "; }\n";
  css += ".current { margin: 4px 0 8px; color: var(--ink-2); }\n";
  css +=
      "table { border-collapse: collapse; width: 100%; background: var(--card); margin: 8px "
      "0; }\n";
  css +=
      "th, td { text-align: left; vertical-align: top; padding: 3px 8px; border-bottom: 1px "
      "solid var(--line); }\n";
  css += "th { color: var(--ink-2); font-weight: bold; }\n";
  css += "tr.subhead th { padding-top: 8px; }\n";
  // A long record without spaces may break at any character, so it cannot push the table wider
  // than the page.
  css += "td.answer { overflow-wrap: anywhere; max-width: 30em; }\n";
  css += "td.answer .error { color: var(--ink-2); }\n";
  css += "figure { margin: 12px 0 0; }\n";
  // Browsers may leave out backgrounds when printing; the exact setting keeps the swatch's colour,
  // without which the legend would say nothing on paper.
  css +=
      ".swatch { display: inline-block; width: 11px; height: 11px; margin-right: 6px; "
      "vertical-align: -1px; border-radius: 2px; -webkit-print-color-adjust: exact; "
      "print-color-adjust: exact; }\n";
  // The hatch repeats every 5px: 2px of colour, then 3px clear. An outline takes no room in the
  // layout, so this swatch stays as large as the filled ones.
  css += ".swatch.failed { background: repeating-linear-gradient(45deg, " + s(FAILED_COLOUR) +
         " 0 2px, transparent 2px 5px); outline: 1px solid var(--line); }\n";
  css +=
      "ul.legend { list-style: none; padding: 0; margin: 6px 0; display: flex; flex-wrap: "
      "wrap; gap: 4px 18px; }\n";
  css += "ul.legend li { overflow-wrap: anywhere; }\n";
  css += ".symbol { display: inline-block; width: 9px; height: 9px; margin-right: 6px; }\n";
  // With its border the box is 12px wide; turned by 45 degrees it measures about 17px from corner
  // to corner, and the scale brings that down to about 13.6px.
  css +=
      ".symbol.forecast { transform: rotate(45deg) scale(.8); border: 1.5px solid var(--ink); "
      "}\n";
  // Without width only the left border is left to see, an upright stroke 2px wide.
  css +=
      ".symbol.became { width: 0; border-left: 2px solid var(--ink); height: 12px; "
      "vertical-align: -2px; margin-left: 4px; }\n";
  css += "footer { margin-top: 16px; }\n";
  // The drawing.
  css += "svg.timeline { display: block; max-width: 100%; height: auto; }\n";
  // The base for all text in the drawing; the class rules below outweigh it where they set another
  // size, face or fill.
  css += "svg.timeline text { font-family: " + sans + "; font-size: " + pt(theme::FONT) +
         "; fill: var(--ink); }\n";
  css += "svg.timeline .plot { fill: none; }\n";
  css += "svg.timeline .after-last { fill: var(--ink-3); opacity: .12; }\n";
  css += "svg.timeline .grid { stroke: var(--line); stroke-width: 1; }\n";
  css += "svg.timeline text.tick { font-size: " + pt(theme::FONT_SUB) +
         "; fill: var(--ink-3); text-anchor: middle; }\n";
  css += "svg.timeline .track { fill: var(--line); opacity: .35; }\n";
  css += "svg.timeline .hatch-ground { fill: var(--card); }\n";
  css += "svg.timeline text.heading { font-weight: bold; fill: var(--ink-2); }\n";
  css += "svg.timeline .ip { font-family: " + mono + "; font-size: " + pt(theme::MONO_S) +
         "; fill: var(--ink-3); }\n";
  // The fill is a fixed colour and not var(--ink), because the stretches under this text keep
  // their colours in both schemes. The word text in the selector keeps these rules off the line of
  // the same class.
  css += "svg.timeline text.became { font-size: " + pt(theme::FONT_SUB) +
         "; font-weight: bold; fill: " + s(ON_COLOUR) + "; }\n";
  css += "svg.timeline line.became { stroke: var(--ink); stroke-width: 2; }\n";
  css +=
      "svg.timeline .forecast { fill: var(--ground); stroke: var(--ink); stroke-width: 1.5; "
      "}\n";
  css += "svg.timeline line.forecast-all { stroke: " + s(theme::WARN) +
         "; stroke-width: 1.5; stroke-dasharray: 5 3; }\n";
  css +=
      "svg.timeline line.all-current { stroke: " + s(CURRENT_COLOUR) + "; stroke-width: 1.5; }\n";
  css += "svg.timeline text.forecast-all, svg.timeline text.all-current { font-size: " +
         pt(theme::FONT_SUB) + "; fill: var(--ink-2); }\n";
  // Print: light, on one A4 page in landscape for up to a dozen lanes, each
  // domain from a page of its own.
  css += "@page { size: A4 landscape; margin: 8mm; }\n";
  // Sets the light variables again after the dark query, so that a reader with a dark system still
  // prints dark on light.
  css += "@media print {\n:root {\n  color-scheme: light;\n" + light_scheme() + "}\n";
  css += "html { background: #FFFFFF; }\n";
  // Replaces only the size and line height; the family set by the shorthand above stays.
  css += "body { max-width: none; padding: 0; font-size: 7pt; line-height: 1.2; }\n";
  css += "h1 { font-size: 12pt; }\n";
  css += "h2 { font-size: 11pt; margin-top: 0; }\n";
  css += ".mono, .answer, .error { font-size: 6.5pt; }\n";
  css += ".sub, .hint, footer { font-size: 6.5pt; }\n";
  css += ".verdict { margin: 4px 0 2px; padding: 2px 8px; }\n";
  css += ".current { margin: 2px 0 4px; }\n";
  css += "table { margin: 4px 0; }\n";
  css += "th, td { padding: 1px 6px; }\n";
  // Breaks only before a domain that follows another domain or the overview table, so a single
  // domain stays on the page with the heading.
  css +=
      "section.domain + section.domain, table.overview + section.domain { break-before: "
      "page; }\n";
  // A4 in landscape is 210mm high, 194mm within the margins, so the drawing's limit of 92mm below
  // leaves 102mm for everything else on the page.
  css += "figure { margin: 4px 0 0; break-inside: avoid; }\n";
  // What the page leaves below a dozen rows of the table: the picture
  // shrinks to fit rather than moving to a page of its own.
  css += "svg.timeline { width: auto; max-width: 100%; max-height: 92mm; }\n";
  css += "footer { margin-top: 4px; }\n";
  css += "}\n";
  return css;
}

}  // namespace dns_propagation::report
