// The plots and sortable tables of the report page of tarnwick --html: a Manhattan plot per
// trait (hover for a marker's numbers, zoom to a chromosome or a dragged region) and its QQ
// plot, drawn on canvases from the data each trait's section carries.
"use strict";
(function () {
  var GENOME_WIDE = -Math.log10(5e-8), SUGGESTIVE = 5;
  var COLOURS = ["#1f4e79", "#6fa8dc"], THIN = ["#8ea9c4", "#bcd4ea"];

  function niceStep(range, ticks) {
    var raw = range / ticks, mag = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / mag;
    return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
  }

  function setUp(canvas, height) {
    var ratio = window.devicePixelRatio || 1, width = canvas.clientWidth || 600;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    var g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    return { g: g, width: width, height: height };
  }

  function yAxis(g, left, top, bottom, yMax, right) {
    var step = niceStep(yMax, 6);
    g.fillStyle = "#333"; g.strokeStyle = "#ccd3da"; g.font = "11px sans-serif";
    g.textAlign = "right"; g.textBaseline = "middle";
    for (var v = 0; v <= yMax + 1e-9; v += step) {
      var y = bottom - v / yMax * (bottom - top);
      g.beginPath(); g.moveTo(left - 4, y); g.lineTo(left, y); g.stroke();
      g.fillText(String(Math.round(v * 100) / 100), left - 6, y);
    }
    g.save(); g.translate(12, (top + bottom) / 2); g.rotate(-Math.PI / 2);
    g.textAlign = "center"; g.fillText("-log10(P)", 0, 0); g.restore();
    g.strokeStyle = "#888"; g.beginPath(); g.moveTo(left, top); g.lineTo(left, bottom);
    g.lineTo(right, bottom); g.stroke();
  }

  function Manhattan(section, d) {
    var canvas = section.querySelector("canvas.manhattan-plot");
    var tip = section.querySelector(".tip");
    var select = section.querySelector("select.zoom");
    var reset = section.querySelector("button.reset");
    var M = { left: 52, right: 12, top: 14, bottom: 42 }, H = 340;
    var chroms = d.chroms, points = [], cells = [], i;
    for (i = 0; i < d.points.length; i++) {
      var p = d.points[i], c = chroms[p[0]];
      points.push({ x: c[3] + (p[1] - c[4]), y: p[2], slot: p[0], pos: p[1], id: p[3], a1: p[4],
                    a2: p[5], beta: p[6], se: p[7], p: p[8] });
    }
    var cell = 0;
    for (i = 0; i < d.cells.length; i++) {
      cell += d.cells[i];
      var column = Math.floor(cell / d.cellBands), band = cell % d.cellBands;
      var x = (column + 0.5) / d.cellColumns * d.extent;
      cells.push({ x: x, y: (band + 0.5) / d.cellBands * d.cellTop, slot: slotAt(x) });
    }
    function slotAt(x) {
      var lo = 0, hi = chroms.length - 1;
      while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (chroms[mid][1] <= x) lo = mid; else hi = mid - 1; }
      return lo;
    }
    var pad = d.extent * 0.01 + 0.5;
    var whole = [-pad, d.extent + pad], view = whole.slice(), drag = null, shown = [];
    var frame = null;

    function px(x) { return M.left + (x - view[0]) / (view[1] - view[0]) * (frame.width - M.left - M.right); }
    function xOf(pxv) { return view[0] + (pxv - M.left) / (frame.width - M.left - M.right) * (view[1] - view[0]); }

    function draw() {
      frame = setUp(canvas, H);
      var g = frame.g, bottom = H - M.bottom, right = frame.width - M.right;
      var yMax = GENOME_WIDE;
      shown = [];
      for (i = 0; i < points.length; i++)
        if (points[i].x >= view[0] && points[i].x <= view[1]) {
          shown.push(points[i]);
          if (points[i].y > yMax) yMax = points[i].y;
        }
      for (i = 0; i < cells.length; i++)
        if (cells[i].x >= view[0] && cells[i].x <= view[1] && cells[i].y > yMax) yMax = cells[i].y;
      yMax *= 1.12;
      function py(y) { return bottom - y / yMax * (bottom - M.top); }
      frame.py = py;
      yAxis(g, M.left, M.top, bottom, yMax, right);
      g.save(); g.beginPath(); g.rect(M.left + 1, M.top - 6, right - M.left, bottom - M.top + 6); g.clip();
      for (i = 0; i < cells.length; i++) {
        var q = cells[i];
        if (q.x < view[0] || q.x > view[1]) continue;
        g.fillStyle = THIN[q.slot % 2];
        g.fillRect(px(q.x) - 1.2, py(q.y) - 1.2, 2.4, 2.4);
      }
      for (i = 0; i < shown.length; i++) {
        var s = shown[i];
        g.fillStyle = COLOURS[s.slot % 2];
        g.beginPath(); g.arc(px(s.x), py(s.y), 2.2, 0, 2 * Math.PI); g.fill();
      }
      g.restore();
      g.setLineDash([5, 4]); g.strokeStyle = "#c0392b"; g.beginPath();
      g.moveTo(M.left, py(GENOME_WIDE)); g.lineTo(right, py(GENOME_WIDE)); g.stroke();
      g.setLineDash([2, 3]); g.strokeStyle = "#7f8c8d"; g.beginPath();
      g.moveTo(M.left, py(SUGGESTIVE)); g.lineTo(right, py(SUGGESTIVE)); g.stroke();
      g.setLineDash([]);
      g.fillStyle = "#c0392b"; g.textAlign = "right"; g.textBaseline = "bottom"; g.font = "10px sans-serif";
      g.fillText("P = 5e-8", right - 2, py(GENOME_WIDE) - 2);
      // The x axis: chromosome names, or positions when the view lies within one chromosome.
      g.fillStyle = "#333"; g.font = "11px sans-serif"; g.textAlign = "center"; g.textBaseline = "top";
      var first = slotAt(Math.max(view[0], 0)), last = slotAt(Math.min(view[1], d.extent));
      if (d.byPosition && first === last && view[1] - view[0] < chroms[first][2] * 0.999) {
        var c = chroms[first], step = niceStep(view[1] - view[0], 6);
        var base = c[4] - c[3];
        for (var v = Math.ceil((view[0] + base) / step) * step; v <= view[1] + base; v += step) {
          g.fillText(v >= 1e6 ? (v / 1e6) + " Mb" : v >= 1e3 ? (v / 1e3) + " kb" : String(v), px(v - base), bottom + 5);
        }
        g.fillText("chromosome " + c[0], (M.left + right) / 2, bottom + 22);
      } else if (d.byPosition) {
        var lastRight = -1e9;
        for (i = 0; i < chroms.length; i++) {
          var centre = px(chroms[i][1] + chroms[i][2] / 2), w = g.measureText(chroms[i][0]).width;
          if (centre < M.left || centre > right || centre - w / 2 < lastRight + 4) continue;
          g.fillText(chroms[i][0], centre, bottom + 5);
          lastRight = centre + w / 2;
        }
        g.fillText("Chromosome", (M.left + right) / 2, bottom + 22);
      } else {
        var stepM = niceStep(view[1] - view[0], 8);
        for (var m = Math.max(0, Math.ceil(view[0] / stepM) * stepM); m <= view[1]; m += stepM)
          g.fillText(String(m + 1), px(m), bottom + 5);
        g.fillText("Marker (order in the table)", (M.left + right) / 2, bottom + 22);
      }
      if (drag && drag.to !== null) {
        g.fillStyle = "rgba(31, 78, 121, 0.12)";
        g.fillRect(Math.min(drag.from, drag.to), M.top, Math.abs(drag.to - drag.from), bottom - M.top);
      }
    }

    function nearest(mx, my) {
      var best = null, bestD = 64;
      for (var k = 0; k < shown.length; k++) {
        var dx = px(shown[k].x) - mx, dy = frame.py(shown[k].y) - my, dd = dx * dx + dy * dy;
        if (dd < bestD) { bestD = dd; best = shown[k]; }
      }
      return best;
    }
    function mouse(e) { var r = canvas.getBoundingClientRect(); return { x: e.clientX - r.left, y: e.clientY - r.top }; }

    canvas.addEventListener("mousedown", function (e) { var m = mouse(e); drag = { from: m.x, to: null }; });
    canvas.addEventListener("mousemove", function (e) {
      var m = mouse(e);
      if (drag) { drag.to = m.x; draw(); tip.hidden = true; return; }
      var s = nearest(m.x, m.y);
      if (!s) { tip.hidden = true; return; }
      var where = d.byPosition ? chroms[s.slot][0] + ":" + s.pos : "marker " + s.pos + " in the table";
      tip.textContent = s.id + "\n" + where + "\nA1/A2 " + s.a1 + "/" + s.a2 + "\nBETA " + s.beta +
        "\nSE   " + s.se + "\nP    " + s.p;
      tip.hidden = false;
      tip.style.left = Math.min(m.x + 14, canvas.clientWidth - 260) + "px";
      tip.style.top = (canvas.offsetTop + m.y + 12) + "px";
    });
    canvas.addEventListener("mouseleave", function () { tip.hidden = true; if (drag) { drag = null; draw(); } });
    canvas.addEventListener("mouseup", function (e) {
      var m = mouse(e), from = drag ? drag.from : m.x;
      drag = null;
      if (Math.abs(m.x - from) > 5) {
        var a = xOf(Math.min(m.x, from)), b = xOf(Math.max(m.x, from));
        view = [a, b]; choose(""); draw(); return;
      }
      // A click below the axis zooms to the chromosome there.
      if (d.byPosition && m.y > H - M.bottom) zoomTo(slotAt(xOf(m.x)));
      else draw();
    });
    function choose(value) { if (select) select.value = value; }
    canvas.addEventListener("dblclick", function () { view = whole.slice(); choose(""); draw(); });
    function zoomTo(slot) {
      var c = chroms[slot], margin = c[2] * 0.01 + 0.5;
      view = [c[1] - margin, c[1] + c[2] + margin]; choose(String(slot)); draw();
    }
    if (select)
      select.addEventListener("change", function () {
        if (select.value === "") { view = whole.slice(); draw(); } else zoomTo(Number(select.value));
      });
    reset.addEventListener("click", function () { view = whole.slice(); choose(""); draw(); });
    window.addEventListener("resize", draw);
    draw();
  }

  function QQ(section, d) {
    var canvas = section.querySelector("canvas.qq-plot");
    var M = { left: 48, right: 12, top: 12, bottom: 40 }, H = 340, i;
    function draw() {
      var f = setUp(canvas, H), g = f.g, bottom = H - M.bottom, right = f.width - M.right;
      var xMax = 1, yMax = 1;
      for (i = 0; i < d.qq.length; i += 2) { xMax = Math.max(xMax, d.qq[i]); yMax = Math.max(yMax, d.qq[i + 1]); }
      for (i = 0; i < d.band.length; i += 3) yMax = Math.max(yMax, d.band[i + 2]);
      yMax = Math.max(yMax, xMax) * 1.05; xMax *= 1.03;
      function px(x) { return M.left + x / xMax * (right - M.left); }
      function py(y) { return bottom - y / yMax * (bottom - M.top); }
      if (d.band.length) {
        g.fillStyle = "#dcdcdc"; g.beginPath();
        for (i = 0; i < d.band.length; i += 3) g.lineTo(px(d.band[i]), py(d.band[i + 2]));
        for (i = d.band.length - 3; i >= 0; i -= 3) g.lineTo(px(d.band[i]), py(d.band[i + 1]));
        g.closePath(); g.fill();
      }
      yAxis(g, M.left, M.top, bottom, yMax, right);
      var step = niceStep(xMax, 5);
      g.textAlign = "center"; g.textBaseline = "top";
      for (var v = 0; v <= xMax; v += step) g.fillText(String(Math.round(v * 100) / 100), px(v), bottom + 5);
      g.fillText("expected -log10(P)", (M.left + right) / 2, bottom + 22);
      var top = xMax / 1.03;
      g.strokeStyle = "#c0392b"; g.beginPath(); g.moveTo(px(0), py(0)); g.lineTo(px(top), py(top)); g.stroke();
      g.fillStyle = COLOURS[0];
      for (i = 0; i < d.qq.length; i += 2) { g.beginPath(); g.arc(px(d.qq[i]), py(d.qq[i + 1]), 2, 0, 2 * Math.PI); g.fill(); }
      g.fillStyle = "#111"; g.font = "13px sans-serif"; g.textAlign = "left";
      g.fillText("\u03bb = " + d.lambda, M.left + 8, M.top + 4);
    }
    window.addEventListener("resize", draw);
    draw();
  }

  function sortable(table) {
    var heads = table.tHead ? table.tHead.rows[0].cells : [];
    Array.prototype.forEach.call(heads, function (th, column) {
      th.addEventListener("click", function () {
        var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        var down = th.classList.contains("up");
        Array.prototype.forEach.call(heads, function (h) { h.classList.remove("up", "down"); });
        th.classList.add(down ? "down" : "up");
        var numeric = rows.every(function (r) {
          var t = r.cells[column].textContent; return t === "NA" || t === "." || !isNaN(Number(t));
        });
        rows.sort(function (a, b) {
          var x = a.cells[column].textContent, y = b.cells[column].textContent, o;
          if (numeric) {
            var nx = Number(x), ny = Number(y), mx = isNaN(nx) || x === "", my = isNaN(ny) || y === "";
            if (mx || my) return mx === my ? 0 : mx ? 1 : -1;
            o = nx - ny;
          } else o = x < y ? -1 : x > y ? 1 : 0;
          return down ? -o : o;
        });
        rows.forEach(function (r) { body.appendChild(r); });
      });
    });
  }

  document.querySelectorAll("section.trait").forEach(function (section) {
    var holder = section.querySelector("script.plot-data");
    if (!holder) return;
    var d = JSON.parse(holder.textContent);
    Manhattan(section, d);
    QQ(section, d);
  });
  document.querySelectorAll("table.sortable").forEach(sortable);
})();
