// The viewer's icon, drawn here: a sheet with a disc, a triangle and a
// bar on a rounded blue square. The same shapes as SVG and as PNG at any
// size (the PNG sampled 4 x 4 per pixel, so that its edges are smooth).
import pngjs from 'pngjs';

const { PNG } = pngjs;

// Shapes on a 64 x 64 grid, painted in order; a later shape covers an earlier one.
const SHAPES = [
  { kind: 'round', x: 0, y: 0, w: 64, h: 64, r: 12, color: [42, 111, 176] },
  { kind: 'round', x: 12, y: 10, w: 40, h: 44, r: 3, color: [255, 255, 255] },
  { kind: 'disc', cx: 25, cy: 25, r: 8, color: [214, 64, 52] },
  { kind: 'triangle', points: [[30, 46], [41, 24], [48, 46]], color: [40, 40, 40] },
  { kind: 'round', x: 17, y: 40, w: 11, h: 6, r: 0, color: [240, 180, 40] },
];

function inside(s, x, y) {
  switch (s.kind) {
    case 'round': {
      if (x < s.x || y < s.y || x > s.x + s.w || y > s.y + s.h) return false;
      const dx = Math.max(s.x + s.r - x, 0, x - (s.x + s.w - s.r));
      const dy = Math.max(s.y + s.r - y, 0, y - (s.y + s.h - s.r));
      return dx * dx + dy * dy <= s.r * s.r;
    }
    case 'disc':
      return (x - s.cx) ** 2 + (y - s.cy) ** 2 <= s.r * s.r;
    case 'triangle': {
      const [a, b, c] = s.points;
      const side = (p, q) => (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
      const d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
      return (d1 <= 0 && d2 <= 0 && d3 <= 0) || (d1 >= 0 && d2 >= 0 && d3 >= 0);
    }
  }
  return false;
}

export function iconPng(size) {
  const png = new PNG({ width: size, height: size });
  const n = 4;
  for (let py = 0; py < size; ++py)
    for (let px = 0; px < size; ++px) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < n; ++sy)
        for (let sx = 0; sx < n; ++sx) {
          const x = ((px + (sx + 0.5) / n) * 64) / size, y = ((py + (sy + 0.5) / n) * 64) / size;
          let color = null;
          for (const s of SHAPES) if (inside(s, x, y)) color = s.color;
          if (color) {
            sum[0] += color[0];
            sum[1] += color[1];
            sum[2] += color[2];
            sum[3] += 1;
          }
        }
      const i = 4 * (py * size + px);
      // Straight colour over the covered samples, coverage as alpha.
      for (let c = 0; c < 3; ++c) png.data[i + c] = sum[3] ? Math.round(sum[c] / sum[3]) : 0;
      png.data[i + 3] = Math.round((255 * sum[3]) / (n * n));
    }
  return PNG.sync.write(png);
}

export function iconSvg() {
  const fill = (c) => `fill="rgb(${c.join(',')})"`;
  const body = SHAPES.map((s) => {
    switch (s.kind) {
      case 'round': return `<rect x="${s.x}" y="${s.y}" width="${s.w}" height="${s.h}" rx="${s.r}" ${fill(s.color)}/>`;
      case 'disc': return `<circle cx="${s.cx}" cy="${s.cy}" r="${s.r}" ${fill(s.color)}/>`;
      default: return `<polygon points="${s.points.map((p) => p.join(',')).join(' ')}" ${fill(s.color)}/>`;
    }
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">${body.join('')}</svg>\n`;
}
