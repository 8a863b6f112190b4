#!/usr/bin/env python3
"""Writes the sample diploma template and document of examples/.

    tools/make_examples.py [--year YEAR] [--out DIR] [--cli PATH] [--check]

examples/diploma-template.dotx holds the 30 title properties with their defaults;
examples/diploma.docx is a document made from it for a fictitious student. The values come
from titlepage-cli: its keys and defaults, and what its `set` makes of the student's data.
Both show the properties through DOCPROPERTY fields: the title page in the body, a text box
on it, the running header, and the GOST stamp of the explanatory note in the footer. Cached field results
equal the stored values, so a reader that shows cached results (LibreOffice) shows the values.

The output is reproducible: fixed entry order, fixed timestamps, no machine paths. The module
also serves bench/make_documents.py, which builds larger documents from the same pieces.
"""

from __future__ import annotations

import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
import xml.dom.minidom
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from xml.sax.saxutils import escape

# ---------------------------------------------------------------------------------------------
# The title properties, as the program has them

# The fictitious student's title data, as a user gives it to `titlepage-cli set`; the code, the
# names' parts and the two-digit years are what the program makes of it.
EXAMPLE_STUDENT = {
    "тема": "Разработка информационной системы учёта заявок",
    "студ": "Петров Пётр Петрович",
    "рук": "Смирнова Анна Викторовна",
    "рец": "Кузнецов Игорь Олегович",
    "конс": "Васильева Мария Сергеевна",
    "зк": "Соколов Андрей Николаевич",
    "нк": "Морозова Елена Павловна",
    "уч-ном": "7",
}


def default_cli() -> str:
    """titlepage-cli of the dev build of this source tree, else the one on PATH."""
    built = Path(__file__).resolve().parent.parent / "build" / "dev" / "bin" / "titlepage-cli"
    return str(built) if built.is_file() else (shutil.which("titlepage-cli") or "titlepage-cli")


def blank_document(path: Path) -> None:
    """A document with one empty paragraph and no custom properties."""
    content_types = (
        f'{XML_DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
        'content-types"><Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/word/document.xml" ContentType="{WML_CT}.document.main+xml"/>'
        "</Types>")
    package_rels = relationships([("rId1", f"{REL}/officeDocument", "word/document.xml", False)])
    document = f'{XML_DECLARATION}<w:document {STORY_NAMESPACES}><w:body><w:p/></w:body></w:document>'
    write_package(path, [(name, text.encode("utf-8")) for name, text in (
        ("[Content_Types].xml", content_types), ("_rels/.rels", package_rels),
        ("word/document.xml", document))])


class Program:
    """titlepage-cli, asked what a document holds and told what to set."""

    def __init__(self, cli: str):
        self.cli = cli

    def show(self, path: Path) -> dict[str, str]:
        """The 30 properties in the program's order: stored values, or the defaults."""
        answer = self._run("show", "--json", str(path))
        return {entry["key"]: entry["value"] for entry in json.loads(answer)["properties"]}

    def set(self, path: Path, values: dict[str, str]) -> None:
        self._run("set", "--quiet", str(path), *(f"{key}={value}" for key, value in values.items()))

    def _run(self, *arguments: str) -> str:
        done = subprocess.run([self.cli, *arguments], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise SystemExit(f"{self.cli} {arguments[0]}: exit code {done.returncode}: "
                             f"{done.stderr.strip()}")
        return done.stdout


def title_values(program: Program, year: int) -> tuple[dict[str, str], dict[str, str]]:
    """The template's values (the program's defaults, for the given current year) and the
    example document's (the student's data set over them)."""
    with tempfile.TemporaryDirectory(prefix="titlepage-examples-") as work:
        path = Path(work, "values.docx")
        blank_document(path)
        defaults = program.show(path)
        # The defaults follow the year the program runs in: the years of study they span,
        # counted back from the given year, and given in full as a user may give them.
        span = (int(defaults["уч-год"]) - int(defaults["год-поступления"])) % 100
        years = {"год-поступления": str(year - span), "уч-год": str(year)}
        program.set(path, years)
        # The template keeps the default code: no `set` has composed one for it yet.
        template = dict(defaults, **{key: program.show(path)[key] for key in years})
        student = dict(EXAMPLE_STUDENT, **{"уч-груп": f"1ПО-{template['год-поступления']}Д"})
        program.set(path, student)
        return template, program.show(path)


def stored_values(path: Path) -> dict[str, str]:
    """The text properties a package stores, in the order it stores them."""
    with zipfile.ZipFile(path) as archive:
        root = xml.dom.minidom.parseString(archive.read("docProps/custom.xml"))
    return {node.getAttribute("name"): "".join(text.data for value in node.childNodes
                                               for text in value.childNodes)
            for node in root.getElementsByTagName("property")}


def persons(values: dict[str, str]) -> list[str]:
    """The keys of the persons' full names: those whose surname has a key of its own."""
    return [key for key in values if key + "-ф" in values]


# ---------------------------------------------------------------------------------------------
# WordprocessingML pieces

NS = {
    "w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "wp": "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "wps": "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "pic": "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "v": "urn:schemas-microsoft-com:vml",
    "o": "urn:schemas-microsoft-com:office:office",
    "w10": "urn:schemas-microsoft-com:office:word",
}
STORY_NAMESPACES = " ".join(f'xmlns:{prefix}="{uri}"' for prefix, uri in NS.items())
XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
WML_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml"
PROPERTY_FMTID = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"

# Twips of an A4 page and of the text area: 25 mm on the left, 10 mm on the right.
PAGE_WIDTH, PAGE_HEIGHT = 11906, 16838
MARGIN_LEFT, MARGIN_RIGHT = 1418, 567
TEXT_WIDTH = PAGE_WIDTH - MARGIN_LEFT - MARGIN_RIGHT
EMU_PER_TWIP = 635


def mm(millimetres: float) -> int:
    """Millimetres in twips."""
    return round(millimetres * 1440 / 25.4)


def attr(text: str) -> str:
    return escape(text, {'"': "&quot;"})


def rpr(*, size: int | None = None, bold: bool = False, italic: bool = False,
        caps: bool = False, scale: int | None = None) -> str:
    """Run properties; size in half-points, scale the character width in per cent."""
    parts = []
    if bold:
        parts.append("<w:b/><w:bCs/>")
    if italic:
        parts.append("<w:i/><w:iCs/>")
    if caps:
        parts.append("<w:caps/>")
    if scale is not None:
        parts.append(f'<w:w w:val="{scale}"/>')
    if size is not None:
        parts.append(f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/>')
    return f"<w:rPr>{''.join(parts)}</w:rPr>" if parts else ""


def text_run(text: str, run_props: str = "") -> str:
    """One run; line breaks become w:br and tabs w:tab."""
    pieces = []
    for index, line in enumerate(text.replace("\r\n", "\n").split("\n")):
        if index:
            pieces.append("<w:br/>")
        for cell_index, chunk in enumerate(line.split("\t")):
            if cell_index:
                pieces.append("<w:tab/>")
            if chunk:
                space = ' xml:space="preserve"' if chunk != chunk.strip(" ") else ""
                pieces.append(f"<w:t{space}>{escape(chunk)}</w:t>")
    return f"<w:r>{run_props}{''.join(pieces)}</w:r>"


def field_result(value: str, switch: str) -> str:
    if r"\* Upper" in switch:
        return value.upper()
    if r"\* Lower" in switch:
        return value.lower()
    return value


def docproperty(key: str, value: str, run_props: str = "", *,
                switch: str = r"\* MERGEFORMAT", quoted: bool = False,
                split: bool = False) -> str:
    """A complex DOCPROPERTY field whose cached result shows value.

    quoted writes the name in quotes; split spreads the instruction over two w:instrText runs,
    as Word does after an edit inside the field code.
    """
    name = f'"{key}"' if quoted else key
    instruction = [f" DOCPROPERTY  {name}  {switch} "]
    if split:
        instruction = [" DOCPROPERTY  ", f"{name}  {switch} "]
    runs = [f'<w:r>{run_props}<w:fldChar w:fldCharType="begin"/></w:r>']
    runs += [f'<w:r>{run_props}<w:instrText xml:space="preserve">{escape(part)}</w:instrText></w:r>'
             for part in instruction]
    runs.append(f'<w:r>{run_props}<w:fldChar w:fldCharType="separate"/></w:r>')
    runs.append(text_run(field_result(value, switch), run_props))
    runs.append(f'<w:r>{run_props}<w:fldChar w:fldCharType="end"/></w:r>')
    return "".join(runs)


def simple_docproperty(key: str, value: str, run_props: str = "") -> str:
    """The same field in its short form, w:fldSimple."""
    instruction = attr(f" DOCPROPERTY  {key}  \\* MERGEFORMAT ")
    return f'<w:fldSimple w:instr="{instruction}">{text_run(value, run_props)}</w:fldSimple>'


def other_field(instruction: str, result: str, run_props: str = "") -> str:
    """A complex field of another kind (PAGE, NUMPAGES) that the title data never touches."""
    return (f'<w:r>{run_props}<w:fldChar w:fldCharType="begin"/></w:r>'
            f'<w:r>{run_props}<w:instrText xml:space="preserve"> {instruction} </w:instrText></w:r>'
            f'<w:r>{run_props}<w:fldChar w:fldCharType="separate"/></w:r>'
            f"{text_run(result, run_props)}"
            f'<w:r>{run_props}<w:fldChar w:fldCharType="end"/></w:r>')


def short_name(values: dict[str, str], person: str, run_props: str = "") -> str:
    """Surname and initials, «Петров П.П.», from the three derived properties."""
    return (docproperty(person + "-ф", values[person + "-ф"], run_props) + text_run(" ", run_props)
            + docproperty(person + "-и", values[person + "-и"], run_props)
            + text_run(".", run_props)
            + docproperty(person + "-о", values[person + "-о"], run_props)
            + text_run(".", run_props))


def paragraph(content: str = "", style: str | None = None, *, align: str | None = None,
              before: int | None = None, after: int | None = None,
              mark_props: str = "") -> str:
    props = []
    if style:
        props.append(f'<w:pStyle w:val="{style}"/>')
    if before is not None or after is not None:
        spacing = ""
        if before is not None:
            spacing += f' w:before="{before}"'
        if after is not None:
            spacing += f' w:after="{after}"'
        props.append(f"<w:spacing{spacing}/>")
    if align:
        props.append(f'<w:jc w:val="{align}"/>')
    if mark_props:
        props.append(mark_props)
    ppr = f"<w:pPr>{''.join(props)}</w:pPr>" if props else ""
    return f"<w:p>{ppr}{content}</w:p>"


def page_break() -> str:
    return '<w:p><w:r><w:br w:type="page"/></w:r></w:p>'


def cell(width: int, content: str, *, span: int = 1, merge: str | None = None,
         valign: str = "center") -> str:
    props = f'<w:tcW w:w="{width}" w:type="dxa"/>'
    if span > 1:
        props += f'<w:gridSpan w:val="{span}"/>'
    if merge == "restart":
        props += '<w:vMerge w:val="restart"/>'
    elif merge == "continue":
        props += "<w:vMerge/>"
    props += f'<w:vAlign w:val="{valign}"/>'
    return f"<w:tc><w:tcPr>{props}</w:tcPr>{content or paragraph()}</w:tc>"


def row(cells: list[str], height: int | None = None) -> str:
    trpr = f'<w:trPr><w:trHeight w:val="{height}" w:hRule="exact"/></w:trPr>' if height else ""
    return f"<w:tr>{trpr}{''.join(cells)}</w:tr>"


def table(grid: list[int], rows: list[str], *, borders: str = "frame", indent: int = 0) -> str:
    if borders == "frame":
        outer, inner = 'w:val="single" w:sz="12"', 'w:val="single" w:sz="4"'
    else:
        outer = inner = 'w:val="nil"'
    edges = "".join(f'<w:{edge} {outer} w:space="0" w:color="auto"/>'
                    for edge in ("top", "left", "bottom", "right"))
    edges += "".join(f'<w:{edge} {inner} w:space="0" w:color="auto"/>'
                     for edge in ("insideH", "insideV"))
    columns = "".join(f'<w:gridCol w:w="{width}"/>' for width in grid)
    return (f'<w:tbl><w:tblPr><w:tblW w:w="{sum(grid)}" w:type="dxa"/>'
            f'<w:tblInd w:w="{indent}" w:type="dxa"/><w:tblBorders>{edges}</w:tblBorders>'
            '<w:tblLayout w:type="fixed"/><w:tblCellMar><w:left w:w="28" w:type="dxa"/>'
            '<w:right w:w="28" w:type="dxa"/></w:tblCellMar>'
            '<w:tblLook w:val="0000" w:firstRow="0" w:lastRow="0" w:firstColumn="0" '
            'w:lastColumn="0" w:noHBand="0" w:noVBand="0"/></w:tblPr>'
            f"<w:tblGrid>{columns}</w:tblGrid>"
            f"{''.join(rows)}</w:tbl>")


def story(root: str, content: str) -> str:
    return f"{XML_DECLARATION}<w:{root} {STORY_NAMESPACES}>{content}</w:{root}>"


# ---------------------------------------------------------------------------------------------
# Headers and footers

def first_page_header() -> str:
    props = rpr(size=24)
    lines = ["Министерство образования Кедровской области",
             "Государственное бюджетное профессиональное образовательное учреждение",
             "«Кедровский колледж информационных технологий»"]
    return story("hdr", "".join(paragraph(text_run(line, props), "HeaderText") for line in lines))


def running_header(values: dict[str, str]) -> str:
    props = rpr(size=20, italic=True)
    content = (text_run("Пояснительная записка к дипломному проекту «", props)
               + docproperty("тема", values["тема"], props) + text_run("»", props))
    return story("hdr", paragraph(content, "HeaderText"))


def first_page_footer(values: dict[str, str]) -> str:
    props = rpr(size=28)
    content = text_run("Кедровск 20", props) + simple_docproperty("уч-год", values["уч-год"], props)
    return story("ftr", paragraph(content, "HeaderText"))


def stamp(values: dict[str, str]) -> str:
    """The main inscription of a text document: 185 x 40 mm, eight rows of 5 mm, placed 20 mm
    from the left and 5 mm from the right edge of the page."""
    grid = [mm(7), mm(10), mm(23), mm(15), mm(10), mm(70), mm(15), mm(15), mm(20)]
    small = rpr(size=14, italic=True)
    row_height = mm(5)

    def label(text: str, props: str = small) -> str:
        return paragraph(text_run(text, props), "Stamp")

    def blank_left(labels: list[str] | None = None) -> list[str]:
        texts = labels or [""] * 5
        # The 7 mm column is narrow for «Изм.» in wide substitute fonts: condense it.
        props = [rpr(size=14, italic=True, scale=80)] + [small] * 4
        return [cell(width, label(text, run_props) if text else "")
                for width, text, run_props in zip(grid, texts, props)]

    code_props = rpr(size=28, italic=True)
    code = paragraph(docproperty("код", values["код"], code_props), "Stamp")
    topic = paragraph(docproperty("тема", values["тема"], rpr(size=22, italic=True)), "Stamp")
    group_props = rpr(size=20, italic=True)
    group = (paragraph(text_run("ККИТ, группа ", group_props)
                       + docproperty("уч-груп", values["уч-груп"], group_props, quoted=True),
                       "Stamp")
             + paragraph(text_run("20", group_props)
                         + docproperty("уч-год", values["уч-год"], group_props), "Stamp"))
    right = sum(grid[5:])
    persons = [("Разраб.", "студ"), ("Руковод.", "рук"), ("Консульт.", "конс"),
               ("Реценз.", "рец"), ("Н. контр.", "нк"), ("Утв.", "зк")]

    rows = [row(blank_left() + [cell(right, code, span=4, merge="restart")], row_height),
            row(blank_left(["Изм.", "Лист", "№ докум.", "Подп.", "Дата"])
                + [cell(right, "", span=4, merge="continue")], row_height)]
    for index, (role, person) in enumerate(persons):
        left = [cell(grid[0] + grid[1], label(role), span=2),
                cell(grid[2], paragraph(short_name(values, person, small), "StampLeft")),
                cell(grid[3], ""), cell(grid[4], "")]
        middle = [cell(grid[5], topic if index == 0 else "",
                       merge="restart" if index == 0 else "continue")]
        if index == 0:
            tail = [cell(grid[6], label("Лит.")), cell(grid[7], label("Лист")),
                    cell(grid[8], label("Листов"))]
        elif index == 1:
            tail = [cell(grid[6], label("Д")),
                    cell(grid[7], paragraph(other_field("PAGE", "2", small), "Stamp")),
                    cell(grid[8], paragraph(other_field("NUMPAGES", "7", small), "Stamp"))]
        else:
            tail = [cell(sum(grid[6:]), group if index == 2 else "",
                         span=3, merge="restart" if index == 2 else "continue")]
        rows.append(row(left + middle + tail, row_height))
    return table(grid, rows, indent=-(MARGIN_LEFT - mm(20)))


def stamp_footer(values: dict[str, str]) -> str:
    closing = paragraph("", "Stamp", mark_props=rpr(size=2))
    return story("ftr", stamp(values) + closing)


# ---------------------------------------------------------------------------------------------
# The title page

def approval_text_box(values: dict[str, str]) -> str:
    """The «УТВЕРЖДАЮ» block in a floating text box, written as Word 2010 does: a DrawingML
    shape for readers that know it and the same content as VML for those that do not."""
    props = rpr(size=24)
    content = "".join([
        paragraph(text_run("УТВЕРЖДАЮ", rpr(size=24, bold=True)), "BoxText"),
        paragraph(text_run("Заведующий кафедрой", props), "BoxText"),
        paragraph(text_run("____________ ", props) + short_name(values, "зк", props), "BoxText"),
        paragraph(text_run("«___» ____________ 20", props)
                  + docproperty("уч-год", values["уч-год"], props) + text_run(" г.", props),
                  "BoxText"),
    ])
    width_mm, height_mm = 80, 30
    cx, cy = mm(width_mm) * EMU_PER_TWIP, mm(height_mm) * EMU_PER_TWIP
    choice = (
        '<mc:Choice Requires="wps"><w:drawing>'
        '<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" '
        'relativeHeight="251659264" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
        '<wp:simplePos x="0" y="0"/>'
        '<wp:positionH relativeFrom="margin"><wp:align>right</wp:align></wp:positionH>'
        '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>'
        f'<wp:extent cx="{cx}" cy="{cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>'
        '<wp:wrapTopAndBottom/><wp:docPr id="1" name="Утверждаю"/><wp:cNvGraphicFramePr/>'
        '<a:graphic><a:graphicData '
        'uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
        '<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr>'
        f'<a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln>'
        f"</wps:spPr><wps:txbx><w:txbxContent>{content}</w:txbxContent></wps:txbx>"
        '<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" '
        'bIns="45720" anchor="t" anchorCtr="0"><a:noAutofit/></wps:bodyPr>'
        "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>")
    fallback = (
        "<mc:Fallback><w:pict>"
        '<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" '
        'path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/>'
        '<v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>'
        '<v:shape id="Утверждаю" o:spid="_x0000_s1026" type="#_x0000_t202" '
        f'style="position:absolute;margin-left:0;margin-top:0;width:{width_mm * 72 / 25.4:.2f}pt;'
        f"height:{height_mm * 72 / 25.4:.2f}pt;z-index:251659264;"
        "mso-position-horizontal:right;mso-position-horizontal-relative:margin;"
        'mso-position-vertical-relative:text" filled="f" stroked="f">'
        f"<v:textbox><w:txbxContent>{content}</w:txbxContent></v:textbox>"
        '<w10:wrap type="topAndBottom"/></v:shape></w:pict></mc:Fallback>')
    return paragraph(f"<w:r><mc:AlternateContent>{choice}{fallback}</mc:AlternateContent></w:r>",
                     "TitleLine")


def title_page(values: dict[str, str]) -> str:
    """The title page: every one of the twelve fields of the title data, as complex fields."""
    body = rpr(size=28)
    big = rpr(size=32, bold=True)
    parts = [approval_text_box(values), paragraph(style="TitleLine", before=1200)]
    parts.append(paragraph(text_run("ДИПЛОМНЫЙ ПРОЕКТ", rpr(size=36, bold=True)), "TitleLine"))
    parts.append(paragraph(text_run("на тему", body), "TitleLine", before=240))
    parts.append(paragraph(docproperty("тема", values["тема"], big, switch=r"\* Upper",
                                       split=True), "TitleLine", before=120, after=240))
    parts.append(paragraph(text_run("Пояснительная записка", body), "TitleLine"))
    parts.append(paragraph(docproperty("код", values["код"], body), "TitleLine", after=240))
    parts.append(paragraph(
        text_run("Группа ", body) + docproperty("уч-груп", values["уч-груп"], body)
        + text_run(", номер по списку ", body) + docproperty("уч-ном", values["уч-ном"], body)
        + text_run(", годы обучения 20", body)
        + docproperty("год-поступления", values["год-поступления"], body)
        + text_run("–20", body) + docproperty("уч-год", values["уч-год"], body),
        "TitleLine", after=600))
    roles = [("Студент", "студ"), ("Руководитель проекта", "рук"), ("Консультант", "конс"),
             ("Рецензент", "рец"), ("Нормоконтролёр", "нк"), ("Заведующий кафедрой", "зк")]
    grid = [mm(68), mm(22), TEXT_WIDTH - mm(90)]
    rows = [row([cell(grid[0], paragraph(text_run(role, body), "TableText")),
                 cell(grid[1], paragraph(text_run("________", body), "TableText")),
                 cell(grid[2], paragraph(docproperty(person, values[person], body),
                                         "TableText"))])
            for role, person in roles]
    parts.append(table(grid, rows, borders="none"))
    return "".join(parts)


# ---------------------------------------------------------------------------------------------
# Body text

INTRODUCTION = [
    "Учёт заявок пользователей остаётся одной из самых трудоёмких задач небольшой организации: "
    "обращения приходят по телефону, по почте и лично, а сведения о них хранятся в тетрадях и "
    "разрозненных таблицах.",
    "Целью проекта является сокращение времени обработки заявки и прозрачность её состояния для "
    "заявителя и для исполнителя.",
    "Для достижения цели решаются следующие задачи: изучение предметной области, выбор средств "
    "разработки, проектирование базы данных и интерфейса, реализация и испытание системы.",
]
CHAPTERS = [
    ("1 Анализ предметной области", [
        ("1.1 Описание организации", [
            "Организация принимает в среднем сорок заявок в день; каждая заявка проходит "
            "регистрацию, назначение исполнителя, выполнение и закрытие.",
            "Руководитель отдела распределяет заявки вручную и не видит загрузки сотрудников, "
            "поэтому часть обращений ожидает исполнителя по нескольку дней.",
        ]),
        ("1.2 Постановка задачи", [
            "Система должна хранить заявки и историю их состояний, уведомлять исполнителя о "
            "назначении и формировать отчёты о сроках выполнения за выбранный период.",
            "Пользователями системы являются заявители, исполнители и руководитель отдела; "
            "права каждой роли определяются при входе в систему.",
        ]),
    ]),
    ("2 Проектирование информационной системы", [
        ("2.1 Структура базы данных", [
            "База данных содержит таблицы заявителей, исполнителей, заявок и состояний; связи "
            "между ними обеспечивают целостность при удалении и изменении записей.",
            "Для ускорения выборок по сроку и по исполнителю созданы составные индексы.",
        ]),
        ("2.2 Интерфейс пользователя", [
            "Главное окно показывает список заявок с отбором по состоянию и по исполнителю; "
            "карточка заявки открывается двойным щелчком по строке списка.",
            "Формы ввода проверяют обязательные поля до сохранения и подсказывают допустимые "
            "значения, что снижает число ошибок при регистрации обращений.",
        ]),
    ]),
]
CONCLUSION = [
    "В ходе работы спроектирована и реализована информационная система, которая позволяет "
    "регистрировать заявки, назначать исполнителей и следить за сроками.",
    "Испытания показали, что среднее время от регистрации до назначения исполнителя "
    "сократилось с нескольких часов до нескольких минут.",
]


def body_text(values: dict[str, str]) -> str:
    body = rpr()
    parts = [page_break(), paragraph(text_run("Введение"), "Heading1")]
    parts.append(paragraph(
        text_run("Темой дипломного проекта является «") + docproperty("тема", values["тема"])
        + text_run("». " + INTRODUCTION[0])))
    parts += [paragraph(text_run(text, body)) for text in INTRODUCTION[1:]]
    for chapter, sections in CHAPTERS:
        parts += [page_break(), paragraph(text_run(chapter), "Heading1")]
        for section, texts in sections:
            parts.append(paragraph(text_run(section), "Heading2"))
            parts += [paragraph(text_run(text)) for text in texts * 3]
    parts += [page_break(), paragraph(text_run("Заключение"), "Heading1")]
    parts += [paragraph(text_run(text)) for text in CONCLUSION]
    parts.append(paragraph(
        text_run("Работу выполнил студент группы ") + docproperty("уч-груп", values["уч-груп"])
        + text_run(" ") + short_name(values, "студ")))
    return "".join(parts)


def section_properties() -> str:
    return ('<w:sectPr><w:headerReference w:type="default" r:id="rIdHeaderDefault"/>'
            '<w:headerReference w:type="first" r:id="rIdHeaderFirst"/>'
            '<w:footerReference w:type="default" r:id="rIdFooterDefault"/>'
            '<w:footerReference w:type="first" r:id="rIdFooterFirst"/>'
            f'<w:pgSz w:w="{PAGE_WIDTH}" w:h="{PAGE_HEIGHT}"/>'
            f'<w:pgMar w:top="{mm(15)}" w:right="{MARGIN_RIGHT}" w:bottom="{mm(55)}" '
            f'w:left="{MARGIN_LEFT}" w:header="{mm(5)}" w:footer="{mm(5)}" w:gutter="0"/>'
            '<w:cols w:space="708"/><w:titlePg/><w:docGrid w:linePitch="360"/></w:sectPr>')


def main_document(content: str) -> str:
    return story("document", f"<w:body>{content}{section_properties()}</w:body>")


# ---------------------------------------------------------------------------------------------
# Package parts

def styles() -> str:
    fonts = ('<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" '
             'w:eastAsia="Times New Roman" w:cs="Times New Roman"/>')

    def style(style_id: str, name: str, ppr: str, run_props: str = "", kind: str = "paragraph",
              based_on: str | None = "Normal", extra: str = "") -> str:
        based = f'<w:basedOn w:val="{based_on}"/>' if based_on else ""
        return (f'<w:style w:type="{kind}" w:styleId="{style_id}"><w:name w:val="{name}"/>'
                f"{based}{extra}<w:pPr>{ppr}</w:pPr><w:rPr>{run_props}</w:rPr></w:style>")

    centred = '<w:spacing w:after="0" w:line="240" w:lineRule="auto"/><w:ind w:firstLine="0"/>'
    return (
        f"{XML_DECLARATION}<w:styles {STORY_NAMESPACES}>"
        f"<w:docDefaults><w:rPrDefault><w:rPr>{fonts}"
        '<w:sz w:val="28"/><w:szCs w:val="28"/><w:lang w:val="ru-RU" w:eastAsia="en-US" '
        'w:bidi="ar-SA"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>'
        '<w:spacing w:after="0" w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>'
        "</w:docDefaults>"
        '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
        '<w:qFormat/><w:pPr><w:ind w:firstLine="709"/><w:jc w:val="both"/></w:pPr></w:style>'
        + style("Heading1", "heading 1",
                '<w:keepNext/><w:spacing w:after="240"/><w:ind w:firstLine="709"/>'
                '<w:outlineLvl w:val="0"/>', '<w:b/><w:bCs/><w:sz w:val="32"/><w:szCs w:val="32"/>',
                extra='<w:next w:val="Normal"/><w:qFormat/>')
        + style("Heading2", "heading 2",
                '<w:keepNext/><w:spacing w:before="240" w:after="120"/><w:ind w:firstLine="709"/>'
                '<w:outlineLvl w:val="1"/>', "<w:b/><w:bCs/>",
                extra='<w:next w:val="Normal"/><w:qFormat/>')
        + style("TitleLine", "Титульная строка", centred + '<w:jc w:val="center"/>')
        + style("TableText", "Текст таблицы", centred + '<w:jc w:val="left"/>')
        + style("BoxText", "Текст надписи", centred + '<w:jc w:val="left"/>')
        + style("HeaderText", "Колонтитул", centred + '<w:jc w:val="center"/>')
        + style("Stamp", "Штамп", centred + '<w:jc w:val="center"/>',
                '<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:i/>'
                '<w:sz w:val="16"/><w:szCs w:val="16"/>')
        + style("StampLeft", "Штамп слева", '<w:jc w:val="left"/>', based_on="Stamp")
        + '<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">'
        '<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/>'
        "</w:style>"
        '<w:style w:type="table" w:default="1" w:styleId="TableNormal">'
        '<w:name w:val="Normal Table"/><w:semiHidden/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>'
        '<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/>'
        '<w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar>'
        "</w:tblPr></w:style></w:styles>")


def settings(with_template: bool) -> str:
    template = '<w:attachedTemplate r:id="rIdTemplate"/>' if with_template else ""
    return (f"{XML_DECLARATION}<w:settings {STORY_NAMESPACES}>"
            f'<w:zoom w:percent="100"/>{template}<w:defaultTabStop w:val="708"/>'
            '<w:characterSpacingControl w:val="doNotCompress"/>'
            '<w:compat><w:compatSetting w:name="compatibilityMode" '
            'w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>'
            '<w:themeFontLang w:val="ru-RU"/><w:decimalSymbol w:val=","/>'
            '<w:listSeparator w:val=";"/></w:settings>')


def font_table() -> str:
    fonts = [("Times New Roman", "02020603050405020304", "roman"),
             ("Arial", "020B0604020202020204", "swiss")]
    entries = "".join(f'<w:font w:name="{name}"><w:panose1 w:val="{panose}"/>'
                      f'<w:charset w:val="CC"/><w:family w:val="{family}"/>'
                      '<w:pitch w:val="variable"/></w:font>' for name, panose, family in fonts)
    return f"{XML_DECLARATION}<w:fonts {STORY_NAMESPACES}>{entries}</w:fonts>"


def custom_properties(values: dict[str, str]) -> str:
    entries = "".join(
        f'<property fmtid="{PROPERTY_FMTID}" pid="{pid}" name="{attr(key)}">'
        f"<vt:lpwstr>{escape(values[key])}</vt:lpwstr></property>"
        for pid, key in enumerate(values, start=2))
    return (f"{XML_DECLARATION}<Properties "
            'xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
            'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
            f"{entries}</Properties>")


def core_properties(title: str, year: int) -> str:
    stamp_time = f"{year}-01-15T09:00:00Z"
    return (f"{XML_DECLARATION}<cp:coreProperties "
            'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:dcmitype="http://purl.org/dc/dcmitype/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            f"<dc:title>{escape(title)}</dc:title><dc:creator>titlepage</dc:creator>"
            "<cp:lastModifiedBy>titlepage</cp:lastModifiedBy><cp:revision>1</cp:revision>"
            f'<dcterms:created xsi:type="dcterms:W3CDTF">{stamp_time}</dcterms:created>'
            f'<dcterms:modified xsi:type="dcterms:W3CDTF">{stamp_time}</dcterms:modified>'
            "</cp:coreProperties>")


def app_properties(template: str | None) -> str:
    template_entry = f"<Template>{escape(template)}</Template>" if template else ""
    return (f"{XML_DECLARATION}<Properties "
            'xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" '
            'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
            f"{template_entry}<Application>titlepage</Application><DocSecurity>0</DocSecurity>"
            "</Properties>")


def relationships(entries: list[tuple[str, str, str, bool]]) -> str:
    """(Id, type, target, external) rows."""
    rows = "".join(
        f'<Relationship Id="{rid}" Type="{kind}" Target="{attr(target)}"'
        + (' TargetMode="External"' if external else "") + "/>"
        for rid, kind, target, external in entries)
    return f'{XML_DECLARATION}<Relationships xmlns="{PACKAGE_REL}">{rows}</Relationships>'


@dataclass
class Image:
    """A picture of the body: its file name under word/media and its bytes."""
    name: str
    data: bytes
    rel_id: str = ""


@dataclass
class DiplomaPackage:
    """Everything a diploma document or template is made of; parts() lists its entries."""
    values: dict[str, str]
    body: str
    template: bool = False
    attached_template: str | None = None
    title: str = "Дипломный проект"
    year: int = 2026
    images: list[Image] = field(default_factory=list)

    def parts(self) -> list[tuple[str, bytes]]:
        kind = "template.main+xml" if self.template else "document.main+xml"
        overrides = [
            ("/word/document.xml", f"{WML_CT}.{kind}"),
            ("/word/styles.xml", f"{WML_CT}.styles+xml"),
            ("/word/settings.xml", f"{WML_CT}.settings+xml"),
            ("/word/fontTable.xml", f"{WML_CT}.fontTable+xml"),
            ("/word/header1.xml", f"{WML_CT}.header+xml"),
            ("/word/header2.xml", f"{WML_CT}.header+xml"),
            ("/word/footer1.xml", f"{WML_CT}.footer+xml"),
            ("/word/footer2.xml", f"{WML_CT}.footer+xml"),
            ("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
            ("/docProps/app.xml",
             "application/vnd.openxmlformats-officedocument.extended-properties+xml"),
            ("/docProps/custom.xml",
             "application/vnd.openxmlformats-officedocument.custom-properties+xml"),
        ]
        defaults = [("rels", "application/vnd.openxmlformats-package.relationships+xml"),
                    ("xml", "application/xml")]
        if self.images:
            defaults.append(("png", "image/png"))
        content_types = (
            f'{XML_DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            'content-types">'
            + "".join(f'<Default Extension="{ext}" ContentType="{ct}"/>' for ext, ct in defaults)
            + "".join(f'<Override PartName="{name}" ContentType="{ct}"/>'
                      for name, ct in overrides)
            + "</Types>")
        package_rels = relationships([
            ("rId1", f"{REL}/officeDocument", "word/document.xml", False),
            ("rId2", f"{PACKAGE_REL}/metadata/core-properties", "docProps/core.xml", False),
            ("rId3", f"{REL}/extended-properties", "docProps/app.xml", False),
            ("rId4", f"{REL}/custom-properties", "docProps/custom.xml", False),
        ])
        document_rels = [
            ("rIdStyles", f"{REL}/styles", "styles.xml", False),
            ("rIdSettings", f"{REL}/settings", "settings.xml", False),
            ("rIdFonts", f"{REL}/fontTable", "fontTable.xml", False),
            ("rIdHeaderFirst", f"{REL}/header", "header1.xml", False),
            ("rIdHeaderDefault", f"{REL}/header", "header2.xml", False),
            ("rIdFooterFirst", f"{REL}/footer", "footer1.xml", False),
            ("rIdFooterDefault", f"{REL}/footer", "footer2.xml", False),
        ]
        document_rels += [(image.rel_id, f"{REL}/image", f"media/{image.name}", False)
                          for image in self.images]
        # Word's order: the content types, the package's relationships, then the main
        # document, which tools that sniff a file's type (file(1)) expect as the third entry.
        parts: list[tuple[str, bytes]] = [
            ("[Content_Types].xml", content_types),
            ("_rels/.rels", package_rels),
            ("word/document.xml", main_document(self.body)),
            ("word/_rels/document.xml.rels", relationships(document_rels)),
            ("word/styles.xml", styles()),
            ("word/settings.xml", settings(self.attached_template is not None)),
            ("word/fontTable.xml", font_table()),
            ("word/header1.xml", first_page_header()),
            ("word/header2.xml", running_header(self.values)),
            ("word/footer1.xml", first_page_footer(self.values)),
            ("word/footer2.xml", stamp_footer(self.values)),
            ("docProps/core.xml", core_properties(self.title, self.year)),
            ("docProps/app.xml", app_properties(self.attached_template)),
            ("docProps/custom.xml", custom_properties(self.values)),
        ]
        if self.attached_template is not None:
            parts.append(("word/_rels/settings.xml.rels", relationships([
                ("rIdTemplate", f"{REL}/attachedTemplate", self.attached_template, True)])))
        parts += [(f"word/media/{image.name}", image.data) for image in self.images]
        return [(name, data.encode("utf-8") if isinstance(data, str) else data)
                for name, data in parts]


ZIP_TIME = (2026, 1, 15, 9, 0, 0)


def write_package(path: Path, parts: list[tuple[str, bytes]], *, check_xml: bool = True) -> None:
    """Writes the entries in the given order with a fixed timestamp; XML parts are parsed
    first so that a typo in a generator fails here and not in an office program."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in parts:
            if check_xml and name.endswith((".xml", ".rels")):
                xml.dom.minidom.parseString(data)
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.create_system = 0
            info.external_attr = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            level = 1 if name.startswith("word/media/") else 6
            archive.writestr(info, data, compresslevel=level)


def count_docproperty_fields(xml_text: str) -> int:
    return len(re.findall(r"DOCPROPERTY", xml_text))


def build_examples(out: Path, template_values: dict[str, str],
                   document_values: dict[str, str], year: int) -> list[Path]:
    template = DiplomaPackage(template_values,
                              title_page(template_values) + body_text(template_values),
                              template=True, title="Шаблон дипломного проекта", year=year)
    document = DiplomaPackage(document_values,
                              title_page(document_values) + body_text(document_values),
                              attached_template="diploma-template.dotx",
                              title=document_values["тема"], year=year)
    written = []
    for name, package in (("diploma-template.dotx", template), ("diploma.docx", document)):
        write_package(out / name, package.parts())
        written.append(out / name)
    return written


def shown_texts(values: dict[str, str]) -> list[str]:
    """Texts that a reader of the rendered pages must find, headers and footers included."""
    texts = [values["код"], values["тема"].upper(), "Кедровск 20" + values["уч-год"],
             f"Группа {values['уч-груп']}, номер по списку {values['уч-ном']}, годы обучения "
             f"20{values['год-поступления']}–20{values['уч-год']}",
             f"ККИТ, группа {values['уч-груп']}", "Пояснительная записка к дипломному проекту"]
    for person in persons(values):
        texts.append(values[person])
        texts.append(f"{values[person + '-ф']} {values[person + '-и']}.{values[person + '-о']}.")
    return texts


def check_with_libreoffice(paths_and_values: list[tuple[Path, dict[str, str]]]) -> bool:
    """Renders each file with LibreOffice and looks for every shown text in the PDF's text.

    LibreOffice shows the cached results of a document's fields, but refreshes them (without
    case switches) when it makes a document from a template, so templates compare ignoring case.
    """
    if not shutil.which("soffice") or not shutil.which("pdftotext"):
        print("check: soffice and pdftotext are needed", file=sys.stderr)
        return False
    ok = True
    with tempfile.TemporaryDirectory(prefix="titlepage-examples-") as work:
        profile = Path(work, "profile").as_uri()
        for path, values in paths_and_values:
            subprocess.run(["soffice", "--headless", "--norestore", "--nologo",
                            f"-env:UserInstallation={profile}", "--convert-to", "pdf",
                            "--outdir", work, str(path)],
                           check=True, timeout=300, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            pdf = Path(work, path.stem + ".pdf")
            text = subprocess.run(["pdftotext", str(pdf), "-"], check=True, timeout=60,
                                  capture_output=True, text=True).stdout
            shown = " ".join(text.split())
            template = path.suffix == ".dotx"
            if template:
                shown = shown.casefold()
            missing = [wanted for wanted in shown_texts(values)
                       if (wanted.casefold() if template else wanted) not in shown]
            pages = text.count("\f")
            if missing:
                ok = False
                print(f"check: {path.name}: {pages} pages, not shown: {missing}", file=sys.stderr)
            else:
                print(f"check: {path.name}: {pages} pages, every value shown")
    return ok


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--year", type=int, default=2026,
                        help="current year for the two computed year defaults (default 2026)")
    parser.add_argument("--out", type=Path,
                        default=Path(__file__).resolve().parent.parent / "examples",
                        help="output folder (default: examples/ of the source tree)")
    parser.add_argument("--cli", default=default_cli(),
                        help="the titlepage-cli asked for the title data (default: the dev "
                        "build's, else the one on PATH)")
    parser.add_argument("--check", action="store_true",
                        help="render the files with LibreOffice and check that every value shows")
    args = parser.parse_args(argv)
    template_values, document_values = title_values(Program(args.cli), args.year)
    written = build_examples(args.out, template_values, document_values, args.year)
    for path in written:
        with zipfile.ZipFile(path) as archive:
            fields = sum(count_docproperty_fields(archive.read(name).decode("utf-8"))
                         for name in archive.namelist() if name.startswith("word/"))
        print(f"{path.name}: {path.stat().st_size} bytes, {fields} DOCPROPERTY fields")
    if args.check:
        values = [template_values, document_values]
        return 0 if check_with_libreoffice(list(zip(written, values))) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
