// The info panel: what the module's report (pictconv info --json) says of a
// picture, as a list of terms and a table of its embedded images. Each
// value carries its key in data-key.

const number = (n) => Number(n).toLocaleString('en-US');
const decimal = (n) => String(Number(Number(n).toPrecision(6)));

// The rows of the panel, [key, term, value], from the report.
export function infoRows(info) {
  const { left, top, right, bottom } = info.frame;
  const rows = [
    ['version', 'Version', `${info.version} (file type ${info.fileId})`],
    ['bytes', 'File size', `${number(info.bytes)} bytes`],
    ['pixels', 'Page', `${right - left} × ${bottom - top} pixels`],
    ['points', 'Frame', `${decimal(info.points.width)} × ${decimal(info.points.height)} points` +
      ` (${decimal(info.points.width / 72)} × ${decimal(info.points.height / 72)} in)`],
    ['frame', 'Frame rectangle', `${left}, ${top} to ${right}, ${bottom}`],
    ['resolution', 'Resolution', info.resolution.x === info.resolution.y
      ? `${decimal(info.resolution.x)} dpi`
      : `${decimal(info.resolution.x)} × ${decimal(info.resolution.y)} dpi`],
    ['objects', 'Drawing objects', number(info.objects)],
    ['textRuns', 'Text runs', number(info.textRuns)],
    ['fonts', 'Fonts used', info.fonts.used.length ? info.fonts.used.join(', ') : 'none'],
    ['fontTable', 'Font table', info.fonts.table.length ? info.fonts.table.map((f) => `${f.name} (${f.id})`).join(', ') : 'none'],
    ['embedded', 'Embedded images', number(info.embedded.length)],
  ];
  if (info.aborts) rows.push(['aborts', 'Reads past the end', number(info.aborts)]);
  return rows;
}

// [index, class, size, depth, kind or codec] of each embedded object.
export function embeddedRows(info) {
  return info.embedded.map((o) => {
    if (o.error) return [`#${o.index}`, o.class, '', '', `unreadable: ${o.error}`];
    const kind = o.class === 'quicktime' ? `${o.codec.trim()} codec: ${o.summary}` : o.kind;
    return [`#${o.index}`, o.class, `${o.width} × ${o.height}`, `${o.bitsPerPixel} bits`, kind];
  });
}

const element = (tag, text, attributes = {}) => Object.assign(document.createElement(tag), { textContent: text ?? '' }, attributes);

export function infoPanel(info) {
  const nodes = [element('h2', info.file)];
  const list = element('dl');
  for (const [key, term, value] of infoRows(info)) {
    const dd = element('dd', value);
    dd.dataset.key = key;
    list.append(element('dt', term), dd);
  }
  nodes.push(list);
  const rows = embeddedRows(info);
  if (rows.length) {
    const table = element('table');
    const head = element('tr');
    for (const h of ['', 'Class', 'Size', 'Depth', 'Kind or codec']) head.append(element('th', h));
    table.append(head);
    for (const row of rows) {
      const tr = element('tr');
      for (const cell of row) tr.append(element('td', cell));
      table.append(tr);
    }
    table.dataset.key = 'embedded-table';
    nodes.push(table);
  }
  return nodes;
}
