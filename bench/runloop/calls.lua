local function add(a, b)
  return a + b
end
local s = 0
local i = 0
while i < 300000 do
  s = add(s, i)
  i = i + 1
end
