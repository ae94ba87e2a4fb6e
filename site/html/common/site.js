// Keys of every page: "/" goes to the search box (on a page without one, to
// the search page in the page's language); in a document, "n" and
// "p" (and the two buttons) move to the next and the previous hit, and on
// to the next or previous part of a long document.
(function () {
  "use strict";
  var marks = [];
  var current = -1;

  function typing(target) {
    var tag = target && target.tagName;
    return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (target && target.isContentEditable);
  }

  // Past the last hit of a part of a long document lies the next part.
  function follow(rel) {
    var link = document.querySelector("nav.parts a[rel=" + rel + "]");
    if (link) location.href = link.href;
    return !!link;
  }

  function show(index) {
    if (!marks.length) return;
    if (index >= marks.length && follow("next")) return;
    if (index < 0 && current >= 0 && follow("prev")) return;
    if (current >= 0) marks[current].classList.remove("current");
    current = (index + marks.length) % marks.length;
    var mark = marks[current];
    mark.classList.add("current");
    mark.scrollIntoView({ block: "center" });
    var pos = document.querySelector(".hitpos");
    if (pos) {
      pos.setAttribute('data-current', String(current + 1));
      // "hit 3 of 900", counted over the whole document.
      var at = pos.querySelector('.at');
      var first = parseInt(pos.getAttribute('data-first'), 10) || 0;
      if (at)
        at.textContent = pos.getAttribute('data-label') + ' ' + (first + current + 1) + ' ' +
            pos.getAttribute('data-of') + ' ' + pos.getAttribute('data-total') + ' \u00b7 ';
    }
    if (history.replaceState) history.replaceState(null, "", "#" + mark.id);
  }

  document.addEventListener("DOMContentLoaded", function () {
    marks = Array.prototype.slice.call(document.querySelectorAll("pre.doc mark"));
    var hash = location.hash.replace("#", "");
    for (var i = 0; i < marks.length; i++) if (marks[i].id === hash) current = i;
    if (current >= 0) marks[current].classList.add("current");
    document.querySelectorAll("button[data-hit]").forEach(function (b) {
      b.addEventListener("click", function () {
        show(b.getAttribute("data-hit") === "next" ? current + 1 : current - 1);
      });
    });
  });

  document.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey || typing(e.target)) return;
    if (e.key === "/") {
      var box = document.querySelector("input[data-slash]");
      e.preventDefault();
      if (box) {
        box.focus();
        box.select();
      } else {
        location.href =
            '/search.hts?lang=' + encodeURIComponent(document.documentElement.lang || '');
      }
    } else if (e.key === "n" && marks.length) {
      show(current + 1);
    } else if (e.key === "p" && marks.length) {
      show(current < 0 ? marks.length - 1 : current - 1);
    }
  });
})();
