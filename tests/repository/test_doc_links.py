"""Every relative link in README.md, docs/ and bench/README.md leads to a file
that exists, and a link to a heading (file.md#heading) to a heading there.

    pytest tests/repository/test_doc_links.py
"""

import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCUMENTS = ["README.md", "bench/README.md"] + sorted(
    os.path.join("docs", name) for name in os.listdir(os.path.join(ROOT, "docs")) if name.endswith(".md"))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)
INDENTED = re.compile(r"^(?: {4}|\t).*$", re.M)
CODE = re.compile(r"`[^`\n]*`")


def prose(text):
    """The text without its code: fenced and indented blocks, and code spans."""
    return CODE.sub("", INDENTED.sub("", FENCE.sub("", text)))


def anchor(heading):
    """The anchor that a Markdown renderer (GitHub's) gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        return {anchor(m.group(1)) for m in re.finditer(r"^#+ +(.*)$", FENCE.sub("", f.read()), re.M)}


def relative_links(document):
    with open(os.path.join(ROOT, document), encoding="utf-8") as f:
        return [target for target in LINK.findall(prose(f.read())) if not re.match(r"[a-z]+:", target)]


def test_the_documents_have_links():
    assert all(relative_links(document) for document in ["README.md", "docs/testing.md"])


@pytest.mark.parametrize("document", DOCUMENTS)
def test_every_relative_link_leads_somewhere(document):
    broken = []
    for target in relative_links(document):
        path, _, heading = target.partition("#")
        where = os.path.normpath(os.path.join(ROOT, os.path.dirname(document), path)) if path else \
            os.path.join(ROOT, document)
        if not os.path.exists(where):
            broken.append(f"{target}: no file {os.path.relpath(where, ROOT)}")
        elif heading and (not where.endswith(".md") or heading not in anchors(where)):
            broken.append(f"{target}: no heading #{heading} in {os.path.relpath(where, ROOT)}")
    assert not broken, f"{document}: " + "; ".join(broken)
