-- The application database as shipped: every table but tb_sys (the start-up upgrade adds it with
-- the system parameters), the root plan, the six life areas, the eight goal levels and the view
-- of type labels. Dates are ISO text in local time: days YYYY-MM-DD, times YYYY-MM-DD HH:MM:SS.

create table tb_plan (
    planid       integer primary key,
    planname     text,
    plancontent  text,
    timetypeid   integer,
    targettypeid integer,
    pid          integer,
    path         text,
    startdate    text,
    state        text,
    pace         real,
    problem      text,
    solution     text,
    profit       text,
    method       text,
    opertime     text,
    uid          text
);
-- A plan's identity, whatever id it has: a page writes a plan by the id and uid it showed, so
-- that a plan renumbered or deleted meanwhile is never written in its place. The sync carries
-- plans by it too; the start-up upgrade adds the same to older files.
create unique index ix_plan_uid on tb_plan (uid);
create trigger if not exists tr_sync_plan_uid after insert on tb_plan when new.uid is null begin
    update tb_plan set uid = case when new.planid = 0 then '0' else lower(hex(randomblob(16))) end
        where rowid = new.rowid;
end;
-- The highest plan id ever given: a new plan takes the next one, so that no id is given twice.
create table tb_planlastid (lastid integer not null);
insert into tb_planlastid values (0);
create trigger if not exists tr_planlastid_insert after insert on tb_plan
    when new.planid > (select lastid from tb_planlastid) begin
    update tb_planlastid set lastid = new.planid;
end;
create trigger if not exists tr_planlastid_renumber after update of planid on tb_plan
    when new.planid > (select lastid from tb_planlastid) begin
    update tb_planlastid set lastid = new.planid;
end;
create index ix_plan_level on tb_plan (timetypeid);
create index ix_plan_parent on tb_plan (pid);
create index ix_plan_path on tb_plan (path);
-- The rows every list of unfinished plans reads (a small part of the table once it holds years
-- of finished plans): the tree lists straight from the index in path order, the grids and the
-- reminders through it. The start-up upgrade adds the same indexes to older files.
create index ix_plan_open on tb_plan (path, timetypeid, targettypeid, planname, state, pace)
    where pace<1 and state not in ('完成','取消');
create index ix_plan_pace on tb_plan (timetypeid, pace, planname, startdate);
-- The period grids in their order, so that a grid reads its first rows and stops.
create index ix_plan_period on tb_plan (timetypeid, pace, substr(startdate,1,4), targettypeid, startdate, planid)
    where pace<1 and state not in ('完成','取消');
-- Habits by month.
create index ix_plan_month on tb_plan (targettypeid, startdate);
-- The growth report's counts by level and area, from the index alone.
create index ix_plan_area on tb_plan (timetypeid, targettypeid, state, pace, startdate);

create table tb_targettype (
    targettypeid integer primary key,
    targetname   text,
    pid          integer,
    path         text,
    opertime     text
);

create table tb_timetype (
    timetypeid   integer primary key,
    timetypename text
);

create table tb_cjrj (
    cjrjdate text,
    dataid   integer,
    data     text,
    opertime text,
    fweibo   text
);
create index ix_cjrj_day on tb_cjrj (cjrjdate, dataid);
-- The blank rows the start-up removes, without reading every diary text.
create index ix_cjrj_blank on tb_cjrj (cjrjdate) where trim(data)='';
-- One row per diary day, kept by the triggers below for every writer of the diary: counting
-- the days of use reads this small table instead of the whole date index.
create table tb_cjrjday (cjrjdate text primary key) without rowid;
create trigger if not exists tr_cjrjday_insert after insert on tb_cjrj begin
    insert or ignore into tb_cjrjday values (new.cjrjdate);
end;
create trigger if not exists tr_cjrjday_delete after delete on tb_cjrj begin
    delete from tb_cjrjday where cjrjdate = old.cjrjdate
        and not exists (select 1 from tb_cjrj where cjrjdate = old.cjrjdate);
end;
create trigger if not exists tr_cjrjday_update after update of cjrjdate on tb_cjrj begin
    insert or ignore into tb_cjrjday values (new.cjrjdate);
    delete from tb_cjrjday where cjrjdate = old.cjrjdate
        and not exists (select 1 from tb_cjrj where cjrjdate = old.cjrjdate);
end;

create table tb_warn (
    PLANID      integer,
    WARNMSG     text,
    CLOCKSWITCH text,
    SMSSWITCH   text,
    timerange   text,
    nodtime     text,
    oprtime     text
);
create index ix_warn_plan on tb_warn (PLANID);

create view v_targetidname as
    select cast(targettypeid as text) || ':' || targetname as targetidname
    from tb_targettype order by targettypeid;

insert into tb_plan (planid, planname, plancontent, timetypeid, targettypeid, pid, path, startdate, state, pace,
                     problem, solution, profit, method, opertime)
    values (0, '无上级计划', '', 0, 0, 0, '0', '2014-01-01', '正常', 0, '', '', '', '', '2014-01-01 00:00:00');

insert into tb_targettype values (1, '事业', 0, '0-1', '2014-01-01 00:00:00');
insert into tb_targettype values (2, '财富', 0, '0-2', '2014-01-01 00:00:00');
insert into tb_targettype values (3, '家庭生活', 0, '0-3', '2014-01-01 00:00:00');
insert into tb_targettype values (4, '学习成长', 0, '0-4', '2014-01-01 00:00:00');
insert into tb_targettype values (5, '人际关系', 0, '0-5', '2014-01-01 00:00:00');
insert into tb_targettype values (6, '健康休闲', 0, '0-6', '2014-01-01 00:00:00');

insert into tb_timetype values (1, '终极目标');
insert into tb_timetype values (2, '远期目标');
insert into tb_timetype values (3, '中期目标');
insert into tb_timetype values (4, '近期目标');
insert into tb_timetype values (5, '年计划');
insert into tb_timetype values (6, '季度计划');
insert into tb_timetype values (7, '月计划');
insert into tb_timetype values (8, '周计划');
