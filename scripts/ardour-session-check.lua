-- Driven by ardour-session-check.sh through ardour7-lua, once per step (HALVANE_STEP):
--   create: a new session with a MIDI track holding Halvane; "First Light" is chosen from
--           Ardour's preset list as the first choice, then "Undertow", then Density, Key and
--           Lane 1 Channel are edited and the session is saved.
--   reopen: the saved session is opened again and saved under the same name.
--   reselect: the session is opened, "Catacomb" and then "Undertow" are chosen from the list
--           (the framework passes on only a change of program), and it is saved.
-- Each step prints "VALUE <name> <value>" lines for the edited parameters, as Ardour sees them;
-- create also prints "FIRST" lines for the new instance and for First Light chosen first.

local folder = assert (os.getenv ("HALVANE_SESSION_DIR"), "HALVANE_SESSION_DIR is not set")
local step = assert (os.getenv ("HALVANE_STEP"), "HALVANE_STEP is not set")
local name = "halvane-check"
-- Ardour takes a VST3 parameter's normalised value: Key G is 7 of 0 .. 11, channel 9 is 8 of 0 .. 15.
local edits = { { "Density", 0.8 }, { "Key", 7 / 11 }, { "Lane 1 Channel", 8 / 15 } }

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the dummy backend is hidden (hide-dummy-backend)")

local function halvaneInsert (session)
	for route in session:get_routes ():iter () do
		local i = 0
		while true do
			local proc = route:nth_plugin (i)
			if proc:isnil () then break end
			if proc:display_name ():find ("Halvane") then return proc end
			i = i + 1
		end
	end
	return nil
end

local function parameterIndex (plugin, label)
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (j) and plugin:parameter_label (j) == label then return j end
	end
	error ("no parameter " .. label)
end

local function printValues (proc, session)
	local plugin = proc:to_insert ():plugin (0)
	for _, edit in ipairs (edits) do
		local j = parameterIndex (plugin, edit[1])
		local value = ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), j, true)
		print (string.format ("VALUE %s %g", edit[1], value))
	end
	local preset = plugin:last_preset ()
	print (string.format ("PRESET %s %s", tostring (preset.valid), preset.label))
end

-- Tempo and Chord Color as Ardour sees them, normalised: First Light's 62 BPM is 0.35 of 20 .. 140
-- BPM (the parameter default, 60 BPM, is 0.333), its colour 0.55 (default 0.5).
local function printFirstLight (proc, when)
	local plugin = proc:to_insert ():plugin (0)
	local values = {}
	for _, label in ipairs ({ "Tempo", "Chord Color" }) do
		local j = parameterIndex (plugin, label)
		values[#values + 1] = string.format ("%s=%.4f", label:gsub (" ", "_"),
			ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), j, true))
	end
	print (string.format ("FIRST %s %s", when, table.concat (values, " ")))
end

-- Lets the engine run a little, so that parameter changes reach the plug-in's processor.
local function run (session, seconds)
	for _ = 1, seconds * 10 do
		ARDOUR.LuaAPI.usleep (100000)
	end
end

if step == "create" then
	local session = create_session (folder, name, 48000)
	assert (session, "could not create the session")

	local midi = ARDOUR.DataType ("midi")
	local tracks = session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, ARDOUR.PluginInfo (), nil, nil, 1, "Halvane", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		true, false)
	local track = tracks:front ()
	local proc = ARDOUR.LuaAPI.new_plugin (session, "Halvane", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Halvane.vst3 was not found: check VST3_PATH")
	track:add_processor_by_index (proc, 0, nil, true)

	local plugin = proc:to_insert ():plugin (0)
	-- A new instance, then "First Light" (program 0) as the first choice from the list.
	run (session, 1)
	printFirstLight (proc, "new")
	plugin:load_preset (plugin:preset_by_label ("First Light"))
	run (session, 1)
	printFirstLight (proc, "chosen")

	local preset = plugin:preset_by_label ("Undertow")
	assert (preset, "Ardour lists no preset Undertow")
	plugin:load_preset (preset)
	run (session, 1)

	for _, edit in ipairs (edits) do
		ARDOUR.LuaAPI.set_plugin_insert_param (proc:to_insert (), parameterIndex (plugin, edit[1]), edit[2])
	end
	run (session, 1)

	printValues (proc, session)
	session:save_state ("", false, false, false, false, false)
	close_session ()
elseif step == "reopen" or step == "reselect" then
	local session = load_session (folder, name)
	assert (session, "could not open the session")
	run (session, 1)
	local proc = halvaneInsert (session)
	assert (proc, "the session holds no Halvane")
	if step == "reselect" then
		local plugin = proc:to_insert ():plugin (0)
		for _, label in ipairs ({ "Catacomb", "Undertow" }) do
			plugin:load_preset (plugin:preset_by_label (label))
			run (session, 1)
		end
	end
	printValues (proc, session)
	session:save_state ("", false, false, false, false, false)
	close_session ()
else
	error ("unknown step " .. step)
end
