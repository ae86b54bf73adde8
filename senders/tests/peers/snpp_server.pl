#!/usr/bin/perl
# A paging gateway for the SMS Sender's tests: Net::SNPP::Server on a free loopback port, serving one
# client. It prints "port N" first; once the client is gone, one line per event it saw: "login USER
# PASSWORD" for LOGI (which the module leaves to its users) and "page ID<TAB>MESSAGE" for each page sent.
use strict;
use warnings;
use Net::SNPP::Server;
use Socket qw(sockaddr_in);

$| = 1;
my $server = Net::SNPP::Server->new(Port => 0, BindTo => '127.0.0.1');
my ($port) = sockaddr_in(getsockname($server->socket));
print "port $port\n";

my @events;
$server->callback('write_log', sub { });
$server->callback('process_page', sub {
    my ($pager, $page, $results) = @_;
    push @events, "page $pager->[0]\t$page->{mess}";
    push @$results, [$pager, $page];
});
$server->custom_command('LOGI', sub {
    push @events, "login " . join(' ', @_);
    return ('250 Login Accepted', 1);
});

my $client = $server->client();
$server->handle_client($client);
close($client);
print "$_\n" for @events;
