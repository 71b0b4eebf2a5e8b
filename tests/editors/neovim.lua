-- Neovim (0.7 or later, headless) as a user of vozavav-check --lsp: its
-- built-in client opens a file, takes the diagnostics, applies a quick fix
-- and fixing all through vim.lsp.buf.code_action, saves, and asks for hover
-- and the outline. What it saw goes to a JSON file for tests/editor_check.py
-- to judge. Run by that script:
--   nvim --headless --clean -n -c 'luafile neovim.lua'
-- with VOZAVAV_CHECK (the checker), EDITOR_FILE (the file to edit, saved in
-- place), EDITOR_RULE (the kind of finding to quick-fix), EDITOR_QUICKFIXED
-- (where the buffer's bytes go after the quick fix) and EDITOR_REPORT (the
-- JSON file) in the environment.
local timeout = 10000
local env = vim.env
local report = { editor = 'neovim ' .. tostring(vim.version().major) .. '.'
  .. tostring(vim.version().minor) .. '.' .. tostring(vim.version().patch) }

local function fail(message)
  io.stderr:write('neovim.lua: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local function waitFor(what, condition)
  if not vim.wait(timeout, condition, 10) then
    error('no ' .. what .. ' within ' .. timeout .. ' ms')
  end
end

-- The buffer's bytes as the editor would write them.
local function writeCopy(path)
  vim.cmd('silent write! ' .. vim.fn.fnameescape(path))
end

-- Applies the code action chosen by `wanted` through the editor's own
-- command, which asks vim.ui.select: the choice is made here instead of by
-- the user. Returns the titles offered.
local function codeAction(context, wanted)
  local titles, done = {}, false
  local tick = vim.api.nvim_buf_get_changedtick(0)
  vim.ui.select = function(items, _, onChoice)
    local chosen
    for _, item in ipairs(items) do
      table.insert(titles, item[2].title)
      if not chosen and wanted(item[2]) then chosen = item end
    end
    if not chosen then error('no such code action among: ' .. table.concat(titles, ' | ')) end
    onChoice(chosen)
    done = true
  end
  vim.lsp.buf.code_action(context)
  waitFor('code action', function() return done and vim.api.nvim_buf_get_changedtick(0) ~= tick end)
  return titles
end

local function run()
  vim.o.fileformats = 'unix'
  vim.o.fixendofline = false
  vim.cmd('edit ' .. vim.fn.fnameescape(env.EDITOR_FILE))
  local clientId = vim.lsp.start_client({
    name = 'vozavav-check',
    cmd = { env.VOZAVAV_CHECK, '--lsp' },
    root_dir = vim.fn.fnamemodify(env.EDITOR_FILE, ':h'),
  })
  if not clientId then error('the client did not start') end
  vim.lsp.buf_attach_client(0, clientId)
  local client = vim.lsp.get_client_by_id(clientId)
  waitFor('initialize', function() return client.initialized end)
  report.encoding = client.offset_encoding
  report.serverEncoding = client.server_capabilities.positionEncoding

  -- The diagnostics as the editor keeps them: byte columns, with the code
  -- points before them counted from the buffer's line.
  waitFor('diagnostics', function() return #vim.diagnostic.get(0) > 0 end)
  report.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    local line = vim.api.nvim_buf_get_lines(0, d.lnum, d.lnum + 1, false)[1] or ''
    local codePoints = vim.str_utfindex(line, math.min(d.col, #line))
    table.insert(report.diagnostics, { code = d.code, line = d.lnum, byteColumn = d.col,
      codePointColumn = codePoints, severity = d.severity })
  end
  table.sort(report.diagnostics, function(a, b)
    if a.line ~= b.line then return a.line < b.line end
    return a.byteColumn < b.byteColumn
  end)

  -- The quick fix of the first finding of the rule, the cursor on it.
  for _, d in ipairs(report.diagnostics) do
    if d.code == env.EDITOR_RULE then
      vim.api.nvim_win_set_cursor(0, { d.line + 1, d.byteColumn })
      report.quickfixAt = { line = d.line, byteColumn = d.byteColumn }
      break
    end
  end
  if not report.quickfixAt then error('no ' .. env.EDITOR_RULE .. ' to fix') end
  report.quickfixTitles = codeAction(nil, function(action)
    return action.kind == 'quickfix' and action.isPreferred
  end)
  writeCopy(env.EDITOR_QUICKFIXED)

  -- Fixing all, then saving.
  report.fixAllTitles = codeAction({ only = { 'source.fixAll.vozavav' } }, function(action)
    return action.kind == 'source.fixAll.vozavav'
  end)
  vim.cmd('silent write')

  -- The outline, then hover on its first unit.
  local function request(method, params)
    local replies, err = vim.lsp.buf_request_sync(0, method, params, timeout)
    if not replies or not replies[clientId] then error(method .. ': ' .. tostring(err)) end
    if replies[clientId].err then error(method .. ': ' .. vim.inspect(replies[clientId].err)) end
    return replies[clientId].result
  end
  report.symbols = request('textDocument/documentSymbol',
    { textDocument = vim.lsp.util.make_text_document_params() })
  for _, category in ipairs(report.symbols) do
    local unit = (category.children or {})[1]
    if unit then
      local start = unit.selectionRange.start
      vim.api.nvim_win_set_cursor(0, { start.line + 1, 0 })
      local hover = request('textDocument/hover', vim.lsp.util.make_position_params())
      report.hover = { line = start.line, name = unit.name, text = hover.contents.value }
      break
    end
  end

  local file = assert(io.open(env.EDITOR_REPORT, 'w'))
  file:write(vim.fn.json_encode(report))
  file:close()
  vim.lsp.stop_client(clientId)
  vim.wait(2000, function() return vim.lsp.get_client_by_id(clientId) == nil end, 10)
end

local ok, message = pcall(run)
if not ok then fail(tostring(message)) end
vim.cmd('qall!')
