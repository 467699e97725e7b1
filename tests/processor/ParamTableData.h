#pragma once

// The parameter table written out by hand, one row per line, tab-separated:
// id, name, steps, min, max, default, choices, suffix (its blank written as _), notInPresets.
inline constexpr const char* paramTableText = R"(
run	Play	2	0	1	0	Stopped|Playing		1
clock	Clock	2	0	1	1	Free|Host		1
run_stopped	Play With Host Stopped	2	0	1	1	Off|On		1
tempo	Tempo	0	20	140	60		_BPM	0
key	Key	12	0	11	2	C|C#|D|Eb|E|F|F#|G|Ab|A|Bb|B		0
scale	Scale	16	0	15	2	Major (Ionian)|Natural minor|Dorian|Phrygian|Lydian|Mixolydian|Locrian|Harmonic minor|Phrygian dominant|Double harmonic|Major pentatonic|Minor pentatonic|Hirajoshi|In-sen|Whole tone|Lydian augmented		0
density	Density	0	0	1	0.5			0
motion	Motion	0	0	1	0.5			0
space	Space	0	0	1	0.5			0
brightness	Brightness	0	0	1	0.5			0
tension	Tension	0	0	1	0.2			0
chord_beats	Chord Length	63	2	64	16		_beats	0
color	Chord Color	0	0	1	0.5			0
progression	Progression	3	0	2	0	Slow walk|Drone|Two chords		0
seed	Variation	9999	1	9999	1			0
breath	Breathing	13	0	12	0		_/min	0
session	Session	121	0	120	0		_min	0
fade_in	Fade In	0	0	120	20		_s	0
fade_out	Fade Out	0	0	300	60		_s	0
gentle	Gentle	2	0	1	0	Off|On		0
fade_cc7	Fade With CC7	2	0	1	1	Off|On		0
humanize	Humanize	0	0	30	8		_ms	0
level	Level	0	0	1	0.85			1
ref_pitch	Reference Pitch	0	415	466	440		_Hz	1
tune_bend	Tune By Pitch Bend	2	0	1	0	Off|On		1
bend_range	Synth Bend Range	5	0	4	0	2|3|12|24|48		1
preview	Preview Sound	2	0	1	1	Off|On		1
preview_vol	Preview Volume	0	0	1	0.6			1
preview_rev	Preview Reverb	0	0	1	0.6			1
clock_out	MIDI Clock Out	2	0	1	0	Off|On		1
link	Link	3	0	2	0	Off|Lead|Follow		1
l1_on	Lane 1 On	2	0	1	1	Off|On		0
l1_role	Lane 1 Role	7	0	6	0	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l1_channel	Lane 1 Channel	16	1	16	1			0
l1_octave	Lane 1 Octave	7	-3	3	0			0
l1_range	Lane 1 Range	45	4	48	19		_st	0
l1_density	Lane 1 Density	0	0	1	0.5			0
l1_length	Lane 1 Length	0	0	1	0.5			0
l1_velocity	Lane 1 Velocity	0	0	1	0.6			0
l1_vel_rand	Lane 1 Velocity Random	0	0	1	0.25			0
l1_prob	Lane 1 Probability	0	0	1	1			0
l1_loop	Lane 1 Loop	2	0	1	0	Off|On		0
l1_loop_beats	Lane 1 Loop Length	127	2	128	23		_beats	0
l1_mutate	Lane 1 Mutate	0	0	1	0.15			0
l1_rate	Lane 1 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l1_eu_steps	Lane 1 Euclid Steps	32	1	32	8			0
l1_eu_pulses	Lane 1 Euclid Pulses	33	0	32	0			0
l1_eu_rot	Lane 1 Euclid Rotate	32	0	31	0			0
l1_arp	Lane 1 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l1_echoes	Lane 1 Echoes	9	0	8	0			0
l1_echo_time	Lane 1 Echo Time	0	0.125	4	0.75		_beats	0
l1_echo_decay	Lane 1 Echo Decay	0	0	0.95	0.55			0
l1_follow	Lane 1 Follow	3	0	2	0	Chord|Scale|Root		0
l1_voices	Lane 1 Voices	8	1	8	4			0
l1_cc	Lane 1 CC Number	129	-1	127	-1			0
l1_cc_shape	Lane 1 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l1_cc_beats	Lane 1 CC Period	128	1	128	16		_beats	0
l1_cc_depth	Lane 1 CC Depth	0	0	1	0.4			0
l1_cc_center	Lane 1 CC Center	0	0	1	0.5			0
l1_drift	Lane 1 Drift	0	0	50	0		_cents	0
l2_on	Lane 2 On	2	0	1	1	Off|On		0
l2_role	Lane 2 Role	7	0	6	1	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l2_channel	Lane 2 Channel	16	1	16	2			0
l2_octave	Lane 2 Octave	7	-3	3	0			0
l2_range	Lane 2 Range	45	4	48	19		_st	0
l2_density	Lane 2 Density	0	0	1	0.5			0
l2_length	Lane 2 Length	0	0	1	0.5			0
l2_velocity	Lane 2 Velocity	0	0	1	0.6			0
l2_vel_rand	Lane 2 Velocity Random	0	0	1	0.25			0
l2_prob	Lane 2 Probability	0	0	1	1			0
l2_loop	Lane 2 Loop	2	0	1	0	Off|On		0
l2_loop_beats	Lane 2 Loop Length	127	2	128	29		_beats	0
l2_mutate	Lane 2 Mutate	0	0	1	0.15			0
l2_rate	Lane 2 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l2_eu_steps	Lane 2 Euclid Steps	32	1	32	8			0
l2_eu_pulses	Lane 2 Euclid Pulses	33	0	32	0			0
l2_eu_rot	Lane 2 Euclid Rotate	32	0	31	0			0
l2_arp	Lane 2 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l2_echoes	Lane 2 Echoes	9	0	8	0			0
l2_echo_time	Lane 2 Echo Time	0	0.125	4	0.75		_beats	0
l2_echo_decay	Lane 2 Echo Decay	0	0	0.95	0.55			0
l2_follow	Lane 2 Follow	3	0	2	0	Chord|Scale|Root		0
l2_voices	Lane 2 Voices	8	1	8	4			0
l2_cc	Lane 2 CC Number	129	-1	127	-1			0
l2_cc_shape	Lane 2 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l2_cc_beats	Lane 2 CC Period	128	1	128	16		_beats	0
l2_cc_depth	Lane 2 CC Depth	0	0	1	0.4			0
l2_cc_center	Lane 2 CC Center	0	0	1	0.5			0
l2_drift	Lane 2 Drift	0	0	50	0		_cents	0
l3_on	Lane 3 On	2	0	1	1	Off|On		0
l3_role	Lane 3 Role	7	0	6	2	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l3_channel	Lane 3 Channel	16	1	16	3			0
l3_octave	Lane 3 Octave	7	-3	3	0			0
l3_range	Lane 3 Range	45	4	48	19		_st	0
l3_density	Lane 3 Density	0	0	1	0.35			0
l3_length	Lane 3 Length	0	0	1	0.5			0
l3_velocity	Lane 3 Velocity	0	0	1	0.6			0
l3_vel_rand	Lane 3 Velocity Random	0	0	1	0.25			0
l3_prob	Lane 3 Probability	0	0	1	1			0
l3_loop	Lane 3 Loop	2	0	1	1	Off|On		0
l3_loop_beats	Lane 3 Loop Length	127	2	128	17		_beats	0
l3_mutate	Lane 3 Mutate	0	0	1	0.15			0
l3_rate	Lane 3 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l3_eu_steps	Lane 3 Euclid Steps	32	1	32	8			0
l3_eu_pulses	Lane 3 Euclid Pulses	33	0	32	0			0
l3_eu_rot	Lane 3 Euclid Rotate	32	0	31	0			0
l3_arp	Lane 3 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l3_echoes	Lane 3 Echoes	9	0	8	1			0
l3_echo_time	Lane 3 Echo Time	0	0.125	4	0.75		_beats	0
l3_echo_decay	Lane 3 Echo Decay	0	0	0.95	0.55			0
l3_follow	Lane 3 Follow	3	0	2	0	Chord|Scale|Root		0
l3_voices	Lane 3 Voices	8	1	8	4			0
l3_cc	Lane 3 CC Number	129	-1	127	-1			0
l3_cc_shape	Lane 3 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l3_cc_beats	Lane 3 CC Period	128	1	128	16		_beats	0
l3_cc_depth	Lane 3 CC Depth	0	0	1	0.4			0
l3_cc_center	Lane 3 CC Center	0	0	1	0.5			0
l3_drift	Lane 3 Drift	0	0	50	0		_cents	0
l4_on	Lane 4 On	2	0	1	0	Off|On		0
l4_role	Lane 4 Role	7	0	6	3	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l4_channel	Lane 4 Channel	16	1	16	4			0
l4_octave	Lane 4 Octave	7	-3	3	0			0
l4_range	Lane 4 Range	45	4	48	19		_st	0
l4_density	Lane 4 Density	0	0	1	0.4			0
l4_length	Lane 4 Length	0	0	1	0.5			0
l4_velocity	Lane 4 Velocity	0	0	1	0.6			0
l4_vel_rand	Lane 4 Velocity Random	0	0	1	0.25			0
l4_prob	Lane 4 Probability	0	0	1	1			0
l4_loop	Lane 4 Loop	2	0	1	1	Off|On		0
l4_loop_beats	Lane 4 Loop Length	127	2	128	13		_beats	0
l4_mutate	Lane 4 Mutate	0	0	1	0.15			0
l4_rate	Lane 4 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l4_eu_steps	Lane 4 Euclid Steps	32	1	32	8			0
l4_eu_pulses	Lane 4 Euclid Pulses	33	0	32	0			0
l4_eu_rot	Lane 4 Euclid Rotate	32	0	31	0			0
l4_arp	Lane 4 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l4_echoes	Lane 4 Echoes	9	0	8	0			0
l4_echo_time	Lane 4 Echo Time	0	0.125	4	0.75		_beats	0
l4_echo_decay	Lane 4 Echo Decay	0	0	0.95	0.55			0
l4_follow	Lane 4 Follow	3	0	2	0	Chord|Scale|Root		0
l4_voices	Lane 4 Voices	8	1	8	4			0
l4_cc	Lane 4 CC Number	129	-1	127	-1			0
l4_cc_shape	Lane 4 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l4_cc_beats	Lane 4 CC Period	128	1	128	16		_beats	0
l4_cc_depth	Lane 4 CC Depth	0	0	1	0.4			0
l4_cc_center	Lane 4 CC Center	0	0	1	0.5			0
l4_drift	Lane 4 Drift	0	0	50	0		_cents	0
l5_on	Lane 5 On	2	0	1	1	Off|On		0
l5_role	Lane 5 Role	7	0	6	4	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l5_channel	Lane 5 Channel	16	1	16	5			0
l5_octave	Lane 5 Octave	7	-3	3	0			0
l5_range	Lane 5 Range	45	4	48	19		_st	0
l5_density	Lane 5 Density	0	0	1	0.3			0
l5_length	Lane 5 Length	0	0	1	0.5			0
l5_velocity	Lane 5 Velocity	0	0	1	0.6			0
l5_vel_rand	Lane 5 Velocity Random	0	0	1	0.25			0
l5_prob	Lane 5 Probability	0	0	1	1			0
l5_loop	Lane 5 Loop	2	0	1	0	Off|On		0
l5_loop_beats	Lane 5 Loop Length	127	2	128	31		_beats	0
l5_mutate	Lane 5 Mutate	0	0	1	0.15			0
l5_rate	Lane 5 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l5_eu_steps	Lane 5 Euclid Steps	32	1	32	8			0
l5_eu_pulses	Lane 5 Euclid Pulses	33	0	32	0			0
l5_eu_rot	Lane 5 Euclid Rotate	32	0	31	0			0
l5_arp	Lane 5 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l5_echoes	Lane 5 Echoes	9	0	8	3			0
l5_echo_time	Lane 5 Echo Time	0	0.125	4	0.75		_beats	0
l5_echo_decay	Lane 5 Echo Decay	0	0	0.95	0.55			0
l5_follow	Lane 5 Follow	3	0	2	0	Chord|Scale|Root		0
l5_voices	Lane 5 Voices	8	1	8	4			0
l5_cc	Lane 5 CC Number	129	-1	127	-1			0
l5_cc_shape	Lane 5 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l5_cc_beats	Lane 5 CC Period	128	1	128	16		_beats	0
l5_cc_depth	Lane 5 CC Depth	0	0	1	0.4			0
l5_cc_center	Lane 5 CC Center	0	0	1	0.5			0
l5_drift	Lane 5 Drift	0	0	50	0		_cents	0
l6_on	Lane 6 On	2	0	1	1	Off|On		0
l6_role	Lane 6 Role	7	0	6	5	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l6_channel	Lane 6 Channel	16	1	16	6			0
l6_octave	Lane 6 Octave	7	-3	3	0			0
l6_range	Lane 6 Range	45	4	48	19		_st	0
l6_density	Lane 6 Density	0	0	1	0.4			0
l6_length	Lane 6 Length	0	0	1	0.5			0
l6_velocity	Lane 6 Velocity	0	0	1	0.6			0
l6_vel_rand	Lane 6 Velocity Random	0	0	1	0.25			0
l6_prob	Lane 6 Probability	0	0	1	1			0
l6_loop	Lane 6 Loop	2	0	1	0	Off|On		0
l6_loop_beats	Lane 6 Loop Length	127	2	128	37		_beats	0
l6_mutate	Lane 6 Mutate	0	0	1	0.15			0
l6_rate	Lane 6 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l6_eu_steps	Lane 6 Euclid Steps	32	1	32	8			0
l6_eu_pulses	Lane 6 Euclid Pulses	33	0	32	0			0
l6_eu_rot	Lane 6 Euclid Rotate	32	0	31	0			0
l6_arp	Lane 6 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l6_echoes	Lane 6 Echoes	9	0	8	0			0
l6_echo_time	Lane 6 Echo Time	0	0.125	4	0.75		_beats	0
l6_echo_decay	Lane 6 Echo Decay	0	0	0.95	0.55			0
l6_follow	Lane 6 Follow	3	0	2	0	Chord|Scale|Root		0
l6_voices	Lane 6 Voices	8	1	8	4			0
l6_cc	Lane 6 CC Number	129	-1	127	-1			0
l6_cc_shape	Lane 6 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l6_cc_beats	Lane 6 CC Period	128	1	128	16		_beats	0
l6_cc_depth	Lane 6 CC Depth	0	0	1	0.4			0
l6_cc_center	Lane 6 CC Center	0	0	1	0.5			0
l6_drift	Lane 6 Drift	0	0	50	0		_cents	0
l7_on	Lane 7 On	2	0	1	0	Off|On		0
l7_role	Lane 7 Role	7	0	6	6	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l7_channel	Lane 7 Channel	16	1	16	7			0
l7_octave	Lane 7 Octave	7	-3	3	0			0
l7_range	Lane 7 Range	45	4	48	19		_st	0
l7_density	Lane 7 Density	0	0	1	0.5			0
l7_length	Lane 7 Length	0	0	1	0.5			0
l7_velocity	Lane 7 Velocity	0	0	1	0.6			0
l7_vel_rand	Lane 7 Velocity Random	0	0	1	0.25			0
l7_prob	Lane 7 Probability	0	0	1	1			0
l7_loop	Lane 7 Loop	2	0	1	0	Off|On		0
l7_loop_beats	Lane 7 Loop Length	127	2	128	19		_beats	0
l7_mutate	Lane 7 Mutate	0	0	1	0.15			0
l7_rate	Lane 7 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l7_eu_steps	Lane 7 Euclid Steps	32	1	32	8			0
l7_eu_pulses	Lane 7 Euclid Pulses	33	0	32	0			0
l7_eu_rot	Lane 7 Euclid Rotate	32	0	31	0			0
l7_arp	Lane 7 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l7_echoes	Lane 7 Echoes	9	0	8	0			0
l7_echo_time	Lane 7 Echo Time	0	0.125	4	0.75		_beats	0
l7_echo_decay	Lane 7 Echo Decay	0	0	0.95	0.55			0
l7_follow	Lane 7 Follow	3	0	2	0	Chord|Scale|Root		0
l7_voices	Lane 7 Voices	8	1	8	4			0
l7_cc	Lane 7 CC Number	129	-1	127	-1			0
l7_cc_shape	Lane 7 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l7_cc_beats	Lane 7 CC Period	128	1	128	16		_beats	0
l7_cc_depth	Lane 7 CC Depth	0	0	1	0.4			0
l7_cc_center	Lane 7 CC Center	0	0	1	0.5			0
l7_drift	Lane 7 Drift	0	0	50	0		_cents	0
l8_on	Lane 8 On	2	0	1	0	Off|On		0
l8_role	Lane 8 Role	7	0	6	4	Drone|Pad|Melody|Arp|Cloud|Bass|Pulse		0
l8_channel	Lane 8 Channel	16	1	16	8			0
l8_octave	Lane 8 Octave	7	-3	3	0			0
l8_range	Lane 8 Range	45	4	48	19		_st	0
l8_density	Lane 8 Density	0	0	1	0.2			0
l8_length	Lane 8 Length	0	0	1	0.5			0
l8_velocity	Lane 8 Velocity	0	0	1	0.6			0
l8_vel_rand	Lane 8 Velocity Random	0	0	1	0.25			0
l8_prob	Lane 8 Probability	0	0	1	1			0
l8_loop	Lane 8 Loop	2	0	1	1	Off|On		0
l8_loop_beats	Lane 8 Loop Length	127	2	128	41		_beats	0
l8_mutate	Lane 8 Mutate	0	0	1	0.15			0
l8_rate	Lane 8 Rate	5	0	4	2	2|1|1/2|1/4|1/8		0
l8_eu_steps	Lane 8 Euclid Steps	32	1	32	8			0
l8_eu_pulses	Lane 8 Euclid Pulses	33	0	32	0			0
l8_eu_rot	Lane 8 Euclid Rotate	32	0	31	0			0
l8_arp	Lane 8 Arp Pattern	4	0	3	2	Up|Down|Up-down|Random		0
l8_echoes	Lane 8 Echoes	9	0	8	2			0
l8_echo_time	Lane 8 Echo Time	0	0.125	4	0.75		_beats	0
l8_echo_decay	Lane 8 Echo Decay	0	0	0.95	0.55			0
l8_follow	Lane 8 Follow	3	0	2	0	Chord|Scale|Root		0
l8_voices	Lane 8 Voices	8	1	8	4			0
l8_cc	Lane 8 CC Number	129	-1	127	-1			0
l8_cc_shape	Lane 8 CC Shape	4	0	3	0	Sine|Drift|Breath|Swell		0
l8_cc_beats	Lane 8 CC Period	128	1	128	16		_beats	0
l8_cc_depth	Lane 8 CC Depth	0	0	1	0.4			0
l8_cc_center	Lane 8 CC Center	0	0	1	0.5			0
l8_drift	Lane 8 Drift	0	0	50	0		_cents	0
)";
